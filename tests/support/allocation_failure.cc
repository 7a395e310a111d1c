/*
 * Replaces the program's global operator new and delete with malloc and free, and refuses requests
 * of one chosen size. That size sits in a single atomic, which a FailedAllocations sets and clears
 * and which each new compares with its own. The plain forms turn a refusal into std::bad_alloc;
 * the nothrow forms return null.
 */
#include "allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kNoSize = 0;
std::atomic<size_t> g_failing_size = kNoSize;

// Every plain form is replaced, the deletes with the news, so that a sanitizer sees each block
// freed as it was allocated.
void* allocate(size_t size) {
  if (size != kNoSize && size == g_failing_size.load()) return nullptr;
  // malloc(0) may return null, which would pass for a failure, so an empty request takes one byte.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

FailedAllocations::FailedAllocations(size_t size) {
  g_failing_size.store(size);
}

FailedAllocations::~FailedAllocations() {
  g_failing_size.store(kNoSize);
}

void* operator new(size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](size_t size) {
  return allocate_or_throw(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
