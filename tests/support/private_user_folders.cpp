// private_user_folders.cpp -- linked into every test program: the program and everything it starts see
// a state folder and a temporary folder of their own, as each user of a machine has. Stand-ins and
// backups that a test's faults send there then never reach another test's start-up line, and nothing
// is left in the real user's folders.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

struct PrivateUserFolders {
    std::string root;
    pid_t owner = 0;

    PrivateUserFolders() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/kurvel-user-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = buffer.data();
        owner = getpid();
        // The temporary folder is the machine's, as /tmp is: everyone's, sticky. The state folder is the
        // program's to make, and is not made here.
        const std::string temporary = root + "/tmp";
        if (chmod(root.c_str(), 0755) != 0 || mkdir(temporary.c_str(), 0700) != 0 ||
            chmod(temporary.c_str(), 01777) != 0) {
            std::perror(root.c_str());
            std::abort();
        }
        setenv("TMPDIR", temporary.c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    }

    ~PrivateUserFolders() {
        // A forked child that ends without exec must not take the parent's folders with it.
        if (getpid() == owner) nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

const PrivateUserFolders kFolders;

}  // namespace
