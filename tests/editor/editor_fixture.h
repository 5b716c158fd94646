// A scripted zep-config: the editor console on an in-memory screen, keys from
// a script, data files in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/records.h"
#include "editor/context.h"
#include "platform/scripted_backend.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

class EditorTest : public ::testing::Test {
  protected:
    EditorTest() {
        keys.on_empty = [this](ScriptedBackend& b) { next_stage(b); };
        // Rows 1-24 as zep-config sets them, with the status bar row free.
        console.set_window(1, 1, 80, 24);
    }

    /// Starts a script of stages: each stage's keys are typed when the editor
    /// has used up the previous stage (a snapshot of the screen is taken
    /// first, and the stage's before_stage action runs). Forgets any earlier
    /// script, its actions and its snapshots.
    void script(std::vector<std::string> stages) {
        stages_ = std::move(stages);
        actions_.clear();
        snapshots_.clear();
        used_ = 0;
    }
    /// Runs `action` on the screen before stage `stage` (0-based) is typed.
    void before_stage(std::size_t stage, std::function<void()> action) {
        if (actions_.size() <= stage) actions_.resize(stage + 1);
        actions_[stage] = std::move(action);
    }

    /// The screen's rows 1-25 when stage `stage` was about to be typed
    /// (`stage` == number of stages: when the script ran out).
    const std::vector<std::string>& screen_at(std::size_t stage) const {
        return snapshots_.at(stage);
    }
    /// All rows of a snapshot as one text, rows separated by new lines.
    static std::string joined(const std::vector<std::string>& rows) {
        std::string out;
        for (const auto& r : rows) out += r + "\n";
        return out;
    }
    std::string screen_text() const { return joined(rows_now()); }
    std::vector<std::string> rows_now() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r) rows.push_back(console.row_text(r));
        return rows;
    }

    /// The bytes of player slot `slot` in the folder's scores.dat.
    PlayerImage slot_image(int slot) const {
        std::string bytes = dir.read(game_file::players);
        PlayerImage image{};
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<std::uint8_t>(bytes.at(slot * PlayerRecord::kSize + i));
        }
        return image;
    }

    TempDir dir;
    TextConsole console;
    ScriptedBackend keys;
    EditorConsole io{console, keys};
    EditorContext ctx{io, dir.path(), LocalTime{2026, 3, 7, 6, 10, 0, 0, 0}};

  private:
    void next_stage(ScriptedBackend& b) {
        snapshots_.push_back(rows_now());
        const std::size_t i = used_++;
        if (i < actions_.size() && actions_[i]) actions_[i]();
        if (i < stages_.size()) b.type(stages_[i]);
    }

    std::vector<std::string> stages_;
    std::vector<std::function<void()>> actions_;
    std::vector<std::vector<std::string>> snapshots_;
    std::size_t used_ = 0;
};
