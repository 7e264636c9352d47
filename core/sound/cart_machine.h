// cart_machine.h: a cartridge running as on TIC-80, without a screen: its RAM, its sound engine
// and its Lua code, frame after frame.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "core/cart/cartridge.h"
#include "core/failure.h"
#include "core/sound/tic_ram.h"
#include "core/sound/tic_sound.h"

struct lua_State;

namespace core {

// Lua instructions one call of the cart's code (its load, BOOT(), TIC(), Vantrel.play) may run
// before it is stopped as endless.
constexpr long kInstructionBudget = 20'000'000;
// And the processor time of its thread that one such call may take, for code that spends it
// inside a library call (a string pattern that backtracks, say), where no instruction is counted:
// a TIC() (or Vantrel.play) of three of TIC-80's frames, far more than any music needs; the load
// and BOOT() of a large cart take longer.
constexpr std::chrono::milliseconds kTicTimeLimit{50};
constexpr std::chrono::milliseconds kLoadTimeLimit{1000};

class CartMachine {
public:
    // Bank 0's waves, SFX, patterns and tracks go into RAM; the code runs at the first frame.
    explicit CartMachine(const Cartridge& cart);
    ~CartMachine();
    CartMachine(const CartMachine&) = delete;
    CartMachine& operator=(const CartMachine&) = delete;

    // Calls Vantrel.play(song, order) after the code's load and BOOT() of the first frame, when
    // the code defines it (the player's way to start a song at an order).
    void StartWith(int song, int order);
    // Sets the code's Vantrel.loop before every TIC() from now on, when the code defines Vantrel.
    void SetSongLoop(bool loop) { m_loop = loop; }

    // One 60 Hz frame as TIC-80 runs it: the sound step (music, then SFX), then on the first
    // frame the code's load and BOOT(), then TIC(). False, and nothing more runs, once the code
    // failed (a Lua error, an endless loop, a call over its time limit, no TIC(), Interrupt()).
    bool Frame();
    // Stops the code that runs now, or that would run next, as a failure; from any thread.
    void Interrupt() { m_interrupted.store(true, std::memory_order_relaxed); }

    const TickRegisters& Registers() const { return m_registers; }  // as the last frame left them
    const std::optional<Failure>& Failed() const { return m_failure; }
    long Frames() const { return m_frames; }
    int Order() const { return m_order; }  // Vantrel.order and Vantrel.row after the last frame, -1 when unknown
    int Row() const { return m_row; }
    // Vantrel.playing after the last frame; none when the code does not say.
    std::optional<bool> SongPlaying() const { return m_playing; }

    TicRam& Ram() { return *m_ram; }
    TicSound& Sound() { return m_sound; }

private:
    friend struct CartApi;

    bool Call(int (*step)(lua_State*), const char* what, std::chrono::milliseconds timeLimit = kTicTimeLimit);
    void Fail(std::string message);
    void Sync(int mask, int bank, bool toCart);

    Cartridge m_cart;
    std::unique_ptr<TicRam> m_ram;
    TicSound m_sound;
    lua_State* m_lua = nullptr;
    TickRegisters m_registers;
    std::optional<Failure> m_failure;
    std::optional<std::pair<int, int>> m_start;
    bool m_loaded = false;
    long m_frames = 0;
    long m_budget = 0;
    std::chrono::nanoseconds m_deadline{0};  // of the call that runs, in the thread's processor time
    std::chrono::milliseconds m_timeLimit{0};
    int m_hooks = 0;
    std::atomic<bool> m_interrupted{false};
    std::size_t m_memory = 0;
    int m_synced = 0;
    int m_order = -1;
    int m_row = -1;
    std::optional<bool> m_playing;
    std::optional<bool> m_loop;
};

}  // namespace core
