// A console backend for tests: keys come from a script, presents are counted.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console_backend.h"

class ScriptedBackend : public ConsoleBackend {
  public:
    /// `operator_terminal` decides whether the door treats these keys as the
    /// operator's (a real terminal) or not.
    explicit ScriptedBackend(bool operator_terminal = true) : operator_(operator_terminal) {}

    /// Queues plain key bytes.
    void type(std::string_view keys);
    /// Queues an extended key (0, then the scan code).
    void press_extended(int scan_code);
    /// Called when a key is read while the script is empty, before giving up;
    /// it may queue more keys. Without one, an empty script has no key.
    std::function<void(ScriptedBackend&)> on_empty;

    std::size_t keys_left() const { return keys_.size(); }
    int presents() const { return presents_; }
    int suspends() const { return suspends_; }
    bool was_shut_down() const { return shut_down_; }

    void present(const TextConsole&) override { ++presents_; }
    bool key_pressed() override;
    int read_key() override;
    bool wait_key(int) override { return key_pressed(); }
    bool is_operator_terminal() const override { return operator_; }
    void suspend() override { ++suspends_; }
    void show_before_shell(std::string_view text) override { shell_screen_ = std::string(text); }
    /// What was last shown on the shell's screen.
    const std::string& shell_screen() const { return shell_screen_; }
    void resume() override {}
    void shutdown() override { shut_down_ = true; }

  private:
    std::deque<int> keys_;
    bool operator_;
    int presents_ = 0, suspends_ = 0;
    std::string shell_screen_;
    bool shut_down_ = false;
};
