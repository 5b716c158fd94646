#include "platform/console_backend.h"

#include <memory>

#include "platform/system.h"

namespace {

// The console of a door with no terminal: nothing is shown and no key comes.
class HeadlessBackend : public ConsoleBackend {
  public:
    void present(const TextConsole&) override {}
    bool key_pressed() override { return false; }
    int read_key() override { return -1; }  // there is no keyboard
    bool wait_key(int timeout_ms) override {
        if (timeout_ms <= 0 || hangup_received() || terminate_received()) return false;
        // Nothing to read: the time passes, or a signal ends it.
        sleep_until_signal(timeout_ms);
        return false;
    }
    bool is_operator_terminal() const override { return false; }
    void suspend() override {}
    void resume() override {}
    void shutdown() override {}
};

}  // namespace

std::unique_ptr<ConsoleBackend> make_headless_backend() {
    return std::make_unique<HeadlessBackend>();
}
