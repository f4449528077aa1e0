#pragma once

namespace quillon::platform {

// Counts one level of nesting while in scope: a reader that recurses once per level of its
// input compares the count with its limit, so that no input can exhaust the stack. Not shared
// between threads: each reader keeps its own count.
class NestingGuard {
  public:
    explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

  private:
    int& depth_;
};

}  // namespace quillon::platform
