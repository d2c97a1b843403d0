#pragma once

namespace quorvel {

// Keeps a transient rights result without any access (a read that came back empty) from taking
// away access that an earlier evaluation granted: one such result after access is ignored, the
// next one in a row is the truth and applies, so that a member whose access was revoked does not
// keep the screen. Each screen holds one for its whole life.
class GameUnifiedPermissionSnapshotGuard {
public:
    // hadAccess: the caller's stored access of the last applied evaluation; hasAccess: the new one.
    bool shouldApply(bool hadAccess, bool hasAccess) {
        if (hasAccess) {
            _armed = true;
            return true;
        }
        if (hadAccess && _armed) {
            _armed = false;
            return false;
        }
        _armed = false;
        return true;
    }
    bool armed() const { return _armed; }

private:
    bool _armed = false;
};

// Lets only the newest of overlapping loads of one kind apply its result: a load keeps the
// generation begin() gave it and applies only while owns() holds.
class GamePollingGeneration {
public:
    int begin() { return ++_value; }
    void invalidate() { ++_value; }
    bool owns(int generation) const { return generation == _value; }
    int value() const { return _value; }

private:
    int _value = 0;
};

} // namespace quorvel
