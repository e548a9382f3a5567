// profile_outline.h -- the converter's list of points, up one side of the profile and down the other,
// kept in chunks of fixed capacity so that no point is ever copied or moved while the list grows.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "scan_info_reader.h"

// Points in arrival order, in chunks that are each reserved once and never reallocated. A growing vector
// copied every point on each doubling and left behind the old storage: 174 MB at the peak for a 100 MB
// input, where the points themselves take 88 MB.
class PointChunks {
public:
    void push_back(const ProfilePoint& point) {
        if (chunks_.empty() || chunks_.back().size() == kChunkPoints) {
            chunks_.emplace_back();
            chunks_.back().reserve(kChunkPoints);
        }
        chunks_.back().push_back(point);
        ++size_;
    }
    std::size_t size() const { return size_; }
    const ProfilePoint& operator[](std::size_t i) const { return chunks_[i / kChunkPoints][i % kChunkPoints]; }
    const std::vector<std::vector<ProfilePoint>>& chunks() const { return chunks_; }

private:
    // 64 KiB: small enough that the last chunk's unused part does not count, large enough that the
    // list of chunks stays short.
    static constexpr std::size_t kChunkPoints = 4096;
    std::vector<std::vector<ProfilePoint>> chunks_;
    std::size_t size_ = 0;
};

// The points of curve 0 in file order, then those of curve 1 in reverse file order. Both curves arrive
// interleaved, line by line, so each side is kept as it arrives and the way down is read backwards.
class ProfileOutline {
public:
    // Appends point to the way up, which comes before the whole way down.
    void pushUp(const ProfilePoint& point) { up_.push_back(point); }
    // Puts point at the start of the way down, before the points of the way down so far.
    void pushDown(const ProfilePoint& point) { down_.push_back(point); }

    std::size_t size() const { return up_.size() + down_.size(); }
    bool empty() const { return size() == 0; }
    const ProfilePoint& operator[](std::size_t i) const {
        return i < up_.size() ? up_[i] : down_[size() - 1 - i];
    }

    // The way up in list order; the way down in the reverse of list order.
    const PointChunks& up() const { return up_; }
    const PointChunks& down() const { return down_; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ProfilePoint;
        using difference_type = std::ptrdiff_t;
        using pointer = const ProfilePoint*;
        using reference = const ProfilePoint&;
        const_iterator(const ProfileOutline* outline, std::size_t i) : outline_(outline), i_(i) {}
        reference operator*() const { return (*outline_)[i_]; }
        pointer operator->() const { return &(*outline_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }
        bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

    private:
        const ProfileOutline* outline_;
        std::size_t i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    PointChunks up_;
    PointChunks down_;
};
