// The browser door: an 80 x 25 terminal on a WebSocket to the game's front
// end, which asks the caller's name and then hands the connection to a node
// of the door. Everything the door sends is UTF-8 (box and block characters
// included); what the caller types goes back as a BBS terminal sends it:
// Enter as CR, Backspace as DEL, the arrows as ESC [ A to ESC [ D.
(function () {
  "use strict";
  const status = document.getElementById("status");

  function start() {
    const term = new Terminal({
      cols: 80,
      rows: 25,
      fontFamily: "ZepboardMono, monospace",
      fontSize: 16,
      cursorBlink: true,
      scrollback: 0,
      theme: { background: "#000000", foreground: "#aaaaaa" },
    });
    term.open(document.getElementById("terminal"));
    term.focus();

    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const base = location.pathname.replace(/[^/]*$/, "");
    const socket = new WebSocket(scheme + location.host + base + "door");
    socket.binaryType = "arraybuffer";
    const encoder = new TextEncoder();
    let open = false;

    socket.onopen = function () {
      open = true;
      status.textContent = "Connected.";
    };
    socket.onmessage = function (event) {
      term.write(new Uint8Array(event.data));
    };
    socket.onclose = function (event) {
      const why = event.reason ? " (" + event.reason + ")" : "";
      term.write("\r\n\x1b[0;1;31m*** The connection has ended" + why + ".\x1b[0m\r\n");
      term.options.disableStdin = true;
      term.options.cursorBlink = false;
      status.textContent = open
        ? "The connection has ended. Reload the page to play again."
        : "The game could not be reached" + why + ". Please try again later.";
      open = false;
    };
    term.onData(function (data) {
      if (open) socket.send(encoder.encode(data));
    });
    window.zepboard = { term: term, socket: socket };
  }

  // The terminal measures its cells when it opens: the font comes first.
  document.fonts.load("16px ZepboardMono").then(start, start);
})();
