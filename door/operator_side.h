// The operator's side of a session, above the key wait (door/input.h): the
// status line, the default hooks (chat, kick, shell, warnings and ends), the
// screen save. The time allowance they show is door/time_allowance.h.
#pragma once

/// Start-up work of the door layer: fills session.hooks with the defaults
/// below and the key wait's "-More-" prompt, adds the door layer's exit
/// procedure, creates the screen save.
void door_install_hooks();

/// Keeps the local screen's cells, cursor and colour for screen_restore.
void screen_save();
/// Puts back what the last screen_save kept (nothing before the first).
void screen_restore();

// The default hooks installed by door_install_hooks(). Each runs from the key
// wait (door/input.h); those that end the session end the program through
// door_end_session() and ProgramEnd with exit code 0.

/// Shows "Connection lost." locally, waits three seconds, ends the program.
void door_carrier_lost();
/// Tells the caller about the inactivity timeout and ends the program.
void door_inactivity();
/// Draws the operator's status line on row 25 (help form or caller info);
/// nothing where the local screen may be the caller's.
void door_draw_status_line(bool help_form);
/// Chat between operator and caller until Escape is typed on either side;
/// waits for keys all the while.
void door_chat();
/// Tells the caller five minutes are left.
void door_five_minute_warning();
/// Tells the caller no time is left and ends the program.
void door_time_expired();
/// Ends the program (the operator's kick).
void door_kick();
/// Runs the operator's shell and waits for it, the screen saved and restored
/// around it; does nothing without an operator terminal.
void door_shell();
