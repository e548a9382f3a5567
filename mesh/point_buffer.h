// point_buffer.h -- a list of profile points in one block that grows and shrinks with realloc, so that
// meshel holds its input's points once: glibc moves a large block's pages when it grows (no second copy
// while it grows, as a vector's doubling makes), and gives the pages back when it shrinks.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "scan_info_reader.h"

class PointBuffer {
public:
    PointBuffer() = default;
    PointBuffer(const PointBuffer& other) { *this = other; }
    PointBuffer(PointBuffer&& other) noexcept { swap(other); }
    PointBuffer& operator=(const PointBuffer& other) {
        if (this == &other) return *this;
        clear();
        reserve(other.count);
        if (other.count != 0) std::memcpy(static_cast<void*>(points), other.points, other.count * sizeof(ProfilePoint));
        count = other.count;
        return *this;
    }
    PointBuffer& operator=(PointBuffer&& other) noexcept {
        PointBuffer gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~PointBuffer() { std::free(points); }

    void swap(PointBuffer& other) noexcept {
        std::swap(points, other.points);
        std::swap(count, other.count);
        std::swap(room, other.room);
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    ProfilePoint* data() { return points; }
    const ProfilePoint* data() const { return points; }
    ProfilePoint& operator[](std::size_t i) { return points[i]; }
    const ProfilePoint& operator[](std::size_t i) const { return points[i]; }
    ProfilePoint& back() { return points[count - 1]; }
    const ProfilePoint& back() const { return points[count - 1]; }
    ProfilePoint& front() { return points[0]; }
    const ProfilePoint& front() const { return points[0]; }

    // Grows by an eighth, not by double: a large block grows by remapping its pages, so growing often
    // costs little, while untouched room still costs address space, which a limit counts.
    void push_back(const ProfilePoint& point) {
        if (count == room) reserve(room < 1024 ? 1024 : room + room / 8);
        new (points + count) ProfilePoint(point);
        ++count;
    }

    // Room for at least `capacity` points; throws std::bad_alloc where there is none.
    void reserve(std::size_t capacity) {
        if (capacity <= room) return;
        resizeBlock(capacity);
    }

    // Keeps the first `size` points and hands the rest of the block back.
    void truncate(std::size_t size) {
        if (size >= count) return;
        count = size;
        if (count == 0) {
            clear();
            return;
        }
        resizeBlock(count);
    }

    // Hands back the room beyond the points.
    void shrinkToFit() {
        if (count == 0)
            clear();
        else if (count < room)
            resizeBlock(count);
    }

    void clear() {
        std::free(points);
        points = nullptr;
        count = 0;
        room = 0;
    }

private:
    void resizeBlock(std::size_t capacity) {
        if (capacity > static_cast<std::size_t>(-1) / sizeof(ProfilePoint)) throw std::bad_alloc();
        void* block = std::realloc(points, capacity * sizeof(ProfilePoint));
        if (!block) throw std::bad_alloc();
        points = static_cast<ProfilePoint*>(block);
        room = capacity;
    }

    static_assert(std::is_trivially_copyable<ProfilePoint>::value, "points are moved as bytes");
    ProfilePoint* points = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};
