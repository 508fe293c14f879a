// The BLAS call gate: closing it waits for the call in flight and holds new
// calls until it opens again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "blas_call_gate.h"

namespace {

using namespace std::chrono_literals;

}  // namespace

TEST(BlasCallGate, CloseWaitsForTheCallInFlightAndHoldsNewOnes)
{
    std::atomic<int> stage{0};
    std::atomic<bool> released{false};
    std::thread inFlight([&] {
        BlasCallScope call;
        stage = 1;
        std::this_thread::sleep_for(200ms);
        released = true;
    });
    while (stage.load() != 1) {
        std::this_thread::yield();
    }
    closeBlasGate();  // returns only once the call in flight has left
    EXPECT_TRUE(released.load());

    std::atomic<bool> entered{false};
    std::thread held([&] {
        BlasCallScope call;
        entered = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(entered.load()) << "a call entered a closed gate";
    openBlasGate();
    held.join();
    inFlight.join();
    EXPECT_TRUE(entered.load());
}

TEST(BlasCallGate, ClosersNest)
{
    closeBlasGate();
    closeBlasGate();
    std::atomic<bool> entered{false};
    std::thread held([&] {
        BlasCallScope call;
        entered = true;
    });
    openBlasGate();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(entered.load()) << "the gate opened while a closer still held it";
    openBlasGate();
    held.join();
    EXPECT_TRUE(entered.load());
}
