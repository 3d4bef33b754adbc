// The program's own threads (the filing queue's worker): each runs its work on a stack of its own,
// can use that stack to its reserved size, and keeps what its work throws to itself.
#include "platform/win32/thread_starter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "common/general_error.h"

namespace marvessa::win32 {
namespace {

using namespace std::chrono_literals;

struct Seen {
    DWORD threadId = 0;
    void* stackBase = nullptr;
};

Seen Here() {
    ULONG_PTR lowest = 0;
    ULONG_PTR highest = 0;
    GetCurrentThreadStackLimits(&lowest, &highest);
    return {GetCurrentThreadId(), reinterpret_cast<void*>(highest)};
}

// Touches about depth KB of stack, a frame of 1 KB at a time; the sum keeps the frames real.
unsigned Deep(int depth) {
    volatile unsigned char frame[1024];
    std::memset(const_cast<unsigned char*>(frame), depth & 0xFF, sizeof(frame));
    return depth <= 0 ? frame[0] : frame[512] + Deep(depth - 1);
}

// The work holds its own share of what it reports through, so nothing it touches goes before it
// has ended.
TEST(SmallStackThread, RunsTheWorkOnAThreadAndAStackOfItsOwn) {
    auto seen = std::make_shared<std::promise<Seen>>();
    std::future<Seen> there = seen->get_future();
    StartSmallStackThread([seen] { seen->set_value(Here()); });
    ASSERT_EQ(there.wait_for(10s), std::future_status::ready);
    const Seen worker = there.get();
    EXPECT_NE(worker.threadId, GetCurrentThreadId());
    EXPECT_NE(worker.stackBase, Here().stackBase);
}

TEST(SmallStackThread, TheWorkCanUseMostOfTheStackItReserves) {
    constexpr int kDepthKb = static_cast<int>(kSmallThreadStackBytes / 1024) * 3 / 4;
    auto result = std::make_shared<std::promise<unsigned>>();
    std::future<unsigned> done = result->get_future();
    StartSmallStackThread([result] { result->set_value(Deep(kDepthKb)); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), Deep(kDepthKb)) << "the same frames as on this thread";
}

// Tells once the work and everything it holds are gone: after its error was caught.
struct EndOfWork {
    std::promise<void> ended;
    ~EndOfWork() { ended.set_value(); }
};

TEST(SmallStackThread, WhatTheWorkThrowsStaysOnItsThreadAndTheNextStartsAsBefore) {
    auto end = std::make_shared<EndOfWork>();
    std::future<void> ended = end->ended.get_future();
    StartSmallStackThread([end = std::move(end)] { throw GeneralError(L"the work failed"); });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    auto next = std::make_shared<std::promise<DWORD>>();
    std::future<DWORD> id = next->get_future();
    StartSmallStackThread([next] { next->set_value(GetCurrentThreadId()); });
    ASSERT_EQ(id.wait_for(10s), std::future_status::ready);
    EXPECT_NE(id.get(), GetCurrentThreadId());
}

}  // namespace
}  // namespace marvessa::win32
