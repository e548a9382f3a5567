// save_file.cpp -- placeholder: no save file yet.
#include "save_file.h"
#include "editor_state.h"
void loadDocument() { clearAll(); }
void saveDocument() {}
