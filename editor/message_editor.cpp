// The message editor: pages through messages.dat, edits the sender, subject,
// text lines and the four responses of a message, and appends blank ones.
#include <algorithm>
#include <array>
#include <string>

#include "data/records.h"
#include "editor/editor.h"
#include "editor/files.h"
#include "platform/file.h"
#include "text/ascii.h"

namespace {

// Edits messages.dat in place, one fixed-size record at a time. edit_messages opens the file,
// refuses a size that is no whole number of records and hands the open file to a MessageEditor,
// whose run() loop draws a message, takes a key and acts on it. Most keys change a decoded copy in
// memory and mark it changed; paging, adding and quitting first go through confirm_save, which
// asks before the record is written back. Message n lies at n * kRecord, since record 0 is kept
// unused in front. A new blank message goes into the file at once.
constexpr std::int64_t kRecord = UserMessage::kSize;

// Indexed by response 0 to 3, in the order of keys E to H on the message screen; the response,
// effect and amount arrays of a message use the same index.
const char* const kResponseTitles[4] = {"|15Reply Kindly", "|15Delete Message", "|15Lock out user",
                                        "|15Give them a screenful!"};

const char kNotAnAmount[] = "|12That is not a number|08; |07the old amount stays.";

// The five amounts of a response, in the order the response screen lists them.
struct Amount {
    // Names one of the amount arrays of a message; (message_.*field)[r] is then that amount for
    // response r. This lets one loop or one key handler serve all five.
    std::array<std::int32_t, 4> UserMessage::*field;
    // Padded so that the amounts line up below each other on the response screen; the prompt needs
    // no padding.
    const char* label;
    const char* prompt;
};

// edit_response finds the entry by key - 'C', so F gives 3, work left. The letters stand in the
// labels as plain text and must follow any change of order.
const Amount kAmounts[5] = {
    {&UserMessage::subscribers_amount, "|01[|09C|01] |15Subscribers|08: |07",
     "|15Subscribers|08: |07"},
    {&UserMessage::users_amount, "|01[|09D|01] |15Users|08:       |07", "|15Users|08: |07"},
    {&UserMessage::hard_drive_amount, "|01[|09E|01] |15Hard Drive|08:  |07",
     "|15Hard Drive Space|08: |07"},
    {&UserMessage::work_left_amount, "|01[|09F|01] |15Work Left|08:   |07", "|15Work Left|08: |07"},
    {&UserMessage::money_amount, "|01[|09G|01] |15Money|08:       |07", "|15Money|08: |07"},
};

// Waits for one key; returns it upper-cased when it is in `allowed`, else 0
// (the screens redraw on any other key).
char screen_key(EditorConsole& io, std::string_view allowed) {
    const char key = ascii_upper(static_cast<char>(io.wait_key()));
    // 0 is free to mean "not wanted" because wait_key never returns it: a zero byte there starts
    // an extended key, which is dropped.
    return allowed.find(key) == std::string_view::npos ? 0 : key;
}

MessageImage blank_message() {
    UserMessage m;
    m.effect = {'+', '+', '+', '+'};
    // Zeroed first, so a byte that encode might not set goes into the file as zero and not as
    // leftover memory.
    MessageImage image{};
    encode(m, image);
    return image;
}

// Holds one message at a time: message_ is the decoded copy of record number_, and changed_ tells
// whether it was edited since it was read. Code that loads another message must call confirm_save
// before read, because read replaces the copy and clears the mark. The console and the file belong
// to the caller and must outlive the object.
class MessageEditor {
  public:
    MessageEditor(EditorConsole& io, File& file, std::string path, std::int32_t count)
        : io_(io), file_(file), path_(std::move(path)), count_(count) {}

    void run() {
        // With no message yet, read(1) would run past the end of the file and end the program.
        if (count_ == 0) append_blank();
        read(1);
        for (;;) {
            draw_message();
            const char key = screen_key(io_, "ABCDEFGH+-Q?");
            if (key == 0) continue;
            io_.write_line(std::string(1, key));
            switch (key) {
                case '+':
                    next();
                    break;
                case '-':
                    previous();
                    break;
                case 'A':
                    add();
                    break;
                case 'B':
                    io_.write("|15New Name|08: |07");
                    // Enter alone passes an empty name on; there is no answer that keeps the old
                    // one except declining to save later.
                    message_.from.set(io_.read_text(message_.from.capacity));
                    changed_ = true;
                    io_.press_any_key();
                    break;
                case 'C':
                    io_.write("|15New Subject|08: |07");
                    message_.subject.set(io_.read_text(message_.subject.capacity));
                    changed_ = true;
                    io_.press_any_key();
                    break;
                case 'D':
                    edit_text();
                    io_.press_any_key();
                    break;
                case 'E':
                case 'F':
                case 'G':
                case 'H':
                    // E to H become responses 0 to 3, so G edits response 2, the lock-out.
                    edit_response(key - 'E');
                    io_.press_any_key();
                    break;
                case 'Q':
                    confirm_save();
                    io_.press_any_key();
                    return;
                default:
                    break;
            }
        }
    }

  private:
    void read(std::int32_t n) {
        number_ = n;
        MessageImage image{};
        const int r = file_.read_at(n * kRecord, image.data(), image.size());
        // A negative result means the file ended before the record was complete; it is no system
        // error code, so it must be sorted out before check_io.
        if (r < 0) editor_short_file("reading", path_);
        check_io(r, "reading", path_);
        decode(image, message_);
        changed_ = false;
    }

    // Writes message `n` over its record. A write cut short (a full disk, a
    // file-size limit) gets the record's old bytes put back before the
    // report, so no message is left half one text and half another.
    void write(std::int32_t n, const MessageImage& image) {
        MessageImage old{};
        // The old bytes have to be fetched before the write, as they cannot be had from the file
        // once part of the record is overwritten.
        const int r = file_.read_at(n * kRecord, old.data(), old.size());
        if (r < 0) editor_short_file("reading", path_);
        check_io(r, "reading", path_);
        if (int e = file_.write_at(n * kRecord, image.data(), image.size()); e != 0) {
            file_.write_at(n * kRecord, old.data(), old.size());
            // Comes after the old bytes are put back because it ends the program; e still holds
            // the error of the first write.
            check_io(e, "writing", path_);
        }
    }

    void append_blank() {
        int error = 0;
        // This size is also the one a failed append cuts back to. If record 0 was added to an
        // empty file and message 1 then fails, both go and the file is empty again.
        const std::int64_t size = file_.size(&error);
        if (size < 0) check_io(error, "reading the size of", path_);
        // Record 0 is never used, but the messages are counted from it, so a
        // file too short to hold it gets a zero record 0 first.
        const auto append = [&](std::int64_t n, const MessageImage& image) {
            const int e = file_.write_at(n * kRecord, image.data(), image.size());
            if (e == 0) return;
            // A write cut short (a full disk, a file-size limit) leaves part of
            // a record at the end, and a file that is no whole number of
            // records is refused from then on: cut it back first.
            file_.truncate(size);
            check_io(e, "writing", path_);
        };
        if (size < kRecord) append(0, MessageImage{});
        // The new message goes after the last record the file holds now, not
        // after the count this visit began with: a second zep-config may have
        // added messages meanwhile, and writing over them would lose them.
        const std::int64_t records = size / kRecord;
        // A file of 5 records holds messages 1 to 4, so the new one becomes 5. An empty file
        // counts 0 records here although record 0 was just written, and the lower bound of 1 puts
        // the new message behind it.
        count_ = static_cast<std::int32_t>(std::max<std::int64_t>(records, 1));
        append(count_, blank_message());
    }

    void confirm_save() {
        if (!changed_) return;
        // Cleared before the question, so that a "no" is not asked about again. The declined edits
        // stay in message_ until the caller reads a record over them or quits.
        changed_ = false;
        io_.write("|15This message has been changed! Save changes? |09");
        if (io_.ask_yes_no('Y') != 'Y') return;
        MessageImage image{};
        encode(message_, image);
        write(number_, image);
    }

    void next() {
        confirm_save();
        // Wraps round: after the last message comes message 1. With a single message this reads
        // the same record again.
        read(number_ >= count_ ? 1 : number_ + 1);
    }

    void previous() {
        confirm_save();
        read(number_ <= 1 ? count_ : number_ - 1);
    }

    void add() {
        // The read at the end reloads the current message, so edits not saved by then would be
        // lost.
        confirm_save();
        if (count_ >= 32767) {
            // The message count is a 16-bit number in the game.
            io_.write_line("|12The message base is full|08; |07no message was added.");
            io_.press_any_key();
        } else {
            append_blank();
        }
        // The screen stays on the message it was on, with the higher count. The blank one has the
        // last number, so "-" on message 1 leads to it.
        read(number_);
    }

    void draw_message() {
        io_.screen().clear_window();
        io_.write_line("|15Message |08#|07" + std::to_string(number_) + " |15of |07" +
                       std::to_string(count_));
        io_.write_line("");
        io_.write("|01[|09B|01] |15Message from|08: |07");
        // write_stored ends no line and puts the background back to black, so a background code in
        // the name does not colour the lines below.
        io_.write_stored(message_.from.str());
        io_.write_line("");
        io_.write("|01[|09C|01] |15Subject|08: |07     ");
        io_.write_stored(message_.subject.str());
        io_.write_line("");
        io_.write_line("|01[|09D|01] |11Message Text");
        io_.write_line("|01[|09E|01] |11Change Reply Kindly");
        io_.write_line("|01[|09F|01] |11Change Delete Message");
        io_.write_line("|01[|09G|01] |11Change Lockout User");
        io_.write_line("|01[|09H|01] |11Change Give Screenful");
        io_.write_line(
            "|01[|09+|01] |11Next Message  |01[|09-|01] |11Previous Message  "
            "|01[|09A|01]|11dd new message  |01[|09Q|01]|11uit & Save");
        io_.write("|03Your Choice|15: |07");
    }

    void edit_text() {
        for (;;) {
            io_.screen().clear_window();
            io_.write_line("|03Message Text|11:");
            for (int i = 0; i < 15; ++i) {
                io_.write(std::string("|01[|09") + static_cast<char>('A' + i) + "|01] |07");
                io_.write_stored(message_.text[i].str());
                io_.write_line("");
            }
            io_.write_line("|01[|09Q|01] |11Quit");
            io_.write("|03Your Choice|15: |07");
            // +, - and ? do nothing here beyond being echoed; the screen is then drawn again.
            const char key = screen_key(io_, "ABCDEFGHIJKLMNO+-Q?");
            if (key == 0) continue;
            io_.write_line(std::string(1, key));
            if (key == 'Q') return;
            if (key >= 'A' && key <= 'O') {
                const int line = key - 'A';
                io_.write("|15" + std::to_string(line + 1) + "|08> |07");
                // Takes the line editor's full 255 bytes, where the name and the subject are cut
                // to the capacity of their field.
                message_.text[line].set(io_.read_text(kEditorLineMax));
                changed_ = true;
                io_.press_any_key();
            }
        }
    }

    void draw_response(int r) {
        io_.screen().clear_window();
        io_.write_line(kResponseTitles[r]);
        io_.write_line("");
        io_.write_line("|01[|09A|01] |15Response Line|08:");
        io_.write("|07");
        io_.write_stored(message_.response[r].str());
        io_.write_line("");
        const char effect = message_.effect[r];
        // A reset has no use for amounts, so they are not listed; they stay in the message all the
        // same.
        if (effect == 'R') {
            io_.write_line(
                "|01[|09B|01] |15Player's BBS will be compeletely reset for this choice.");
        } else {
            io_.write("|01[|09B|01] |15The below will be ");
            if (effect == '+') io_.write("added to ");
            if (effect == '-') io_.write("subtracted from ");
            if (effect == '/') io_.write("divided from ");
            io_.write_line("what the player already has.");
            for (const Amount& a : kAmounts) {
                io_.write_line(a.label + std::to_string((message_.*a.field)[r]));
            }
        }
        io_.write_line("|01[|09Q|01] |11Quit");
    }

    void edit_response(int r) {
        for (;;) {
            draw_response(r);
            const char key = screen_key(io_, "ABCDEFGH+-Q?");
            if (key == 0) continue;
            io_.write_line(std::string(1, key));
            if (key == 'Q') return;
            // Pages to the next message but stays on response r, so the same response can be gone
            // through message by message. next() asks about unsaved edits first.
            if (key == '+') next();
            if (key == '-') previous();
            if (key == 'A') {
                io_.write_line("|15New Response|08:");
                io_.write("|08> |07");
                message_.response[r].set(io_.read_text(kEditorLineMax));
                changed_ = true;
                io_.press_any_key();
            }
            if (key == 'B') {
                changed_ = true;
                io_.write_line(
                    "|15+ |08= |07Add|08, |15- |08= |07Subtract|08, |15/ |08= |07Divide|08, "
                    "|15R |08= |07Reset");
                io_.write("|15Which do you want|08? |07");
                // Unlike screen_key this keeps waiting until one of the four signs is typed, so
                // the change cannot be called off here and changed_ may be set beforehand.
                const char effect = io_.get_choice("+-/R");
                // Choosing / on a response that already divides also sets its five amounts back to
                // 1.
                if (effect == '/') {
                    // A new division starts from amounts that cannot divide by zero.
                    for (const Amount& a : kAmounts) (message_.*a.field)[r] = 1;
                }
                io_.write_line(std::string(1, effect));
                message_.effect[r] = effect;
                io_.press_any_key();
            }
            if (key >= 'C' && key <= 'G') {
                const Amount& a = kAmounts[key - 'C'];
                io_.write(a.prompt);
                // Enter alone does not get out of read_number, which skips blank lines. A word
                // that is no number or does not fit 32 bits, such as 3000000000, gives nothing,
                // and neither the amount nor changed_ is touched.
                if (auto n = io_.read_number()) {
                    (message_.*a.field)[r] = *n;
                    changed_ = true;
                } else {
                    io_.write_line(kNotAnAmount);
                }
                io_.press_any_key();
            }
        }
    }

    EditorConsole& io_;
    File& file_;
    std::string path_;
    // The number of the last message, which is one less than the records in the file because
    // record 0 is not counted.
    std::int32_t count_;
    std::int32_t number_ = 1;
    UserMessage message_;
    bool changed_ = false;
};

}  // namespace

void edit_messages(EditorContext& ctx) {
    const std::string path = ctx.path(game_file::messages);
    // Looked at before opening, because a failed open goes to check_io and ends the program, while
    // a missing file should just lead back to the menu.
    if (!file_exists(path)) {
        editor_report_problem(ctx, path + " is missing; there are no messages to edit.");
        return;
    }
    File file;
    check_io(file.open(path, File::Mode::read_write), "opening", path);
    int error = 0;
    const std::int64_t size = file.size(&error);
    if (size < 0) check_io(error, "reading the size of", path);
    // Records are found by multiplying, and append_blank counts them by dividing, so a partial
    // record at the end would upset both. An empty file passes.
    if (size % kRecord != 0) {
        editor_report_problem(ctx, path + " is damaged: its size (" + std::to_string(size) +
                                       " bytes) is not a whole number of 5000-byte records. "
                                       "Nothing was changed.");
        return;
    }
    const std::int32_t records = static_cast<std::int32_t>(size / kRecord);
    // Both an empty file and one with record 0 alone give a count of 0, and run() then adds
    // message 1.
    MessageEditor(ctx.io, file, path, records > 0 ? records - 1 : 0).run();
    check_io(file.close(), "closing", path);
}
