#include "qn_native/command_line/windowed_args.hpp"

namespace qn_native::app {

// clang-format off
const std::string_view USAGE = R"USAGE(usage: qn-native [--rom PATH] [--movie M.fm2|.bk2] [--config PATH]
                 [--widescreen off|16:10|16:9|21:9|N]
                 [--fill-left-clip on|off] [--fill-right-clip on|off]
                 [--margin-sprites on|off]
                 [--wide-gameplay on|off]
                 [--hd-pack DIR] [--hd-scale N] [--hd-record DIR]
                 [--scale N] [--fullscreen] [--scale-mode fit|integer]
                 [--coop-local] [--coop-host ROOM | --coop-join ROOM]
                 [--signal URL] [--net-mode rollback|lockstep] [--net-delay N]
                 [--ice SPEC] [--p2-pad INDEX] [--pad-map SPEC] [--p2-follow N]
                 [--load-state PATH]
                 [--seed TEXT] [--rando-flags STRING] [--rando-spoiler PATH]
                 [--sprite-ips PATH] [--no-traps] [--no-discord]
                 [--enh-json JSON|@PATH] [--display-enh-json JSON|@PATH]
                 [--camera-zoom Z] [--present-size WxH] [-h|--help] [--headless ...]
  --rom PATH       Quenari II .nes ROM (else config rom_path / $QN_ROM); its path is remembered.
  --movie PATH     .fm2/.bk2 demo playback: player 1's input, played as recorded.
  --config PATH    JSON config override (default: <data-dir>/qn-native.json).
  --widescreen P   widescreen margins: off | 16:10 (8 tiles/side) | 16:9 (11) | 21:9 (19) | N (0-20).
                   See README.md.
  --fill-left-clip on|off
                   paint the 8 columns the overworld blanks at x0-7 (default on).
  --fill-right-clip on|off
                   paint the 8 columns the overworld masks at x248-255 (default on).
  --margin-sprites on|off
                   draw side-view enemies, NPCs and items outside the window into
                   the margins (display only; default on).
  --wide-gameplay on|off
                   with widescreen, enemies spawn and live out in the margins
                   (default on, off with --movie; changes gameplay, both netplay
                   peers must agree).
  --hd-pack DIR    HD graphics pack directory (the one with pack.json); '' = off.
                   Build one with: --hd-record DIR (see README.md).
  --hd-scale N     output multiplier 1-8 (default 1). A pack whose scale N does
                   not divide is presented at the pack's own scale.
  --scale N        initial window size: N x the frame (1-8; default: largest of
                   3x/2x/1x that fits the screen). Config key window_scale.
  --fullscreen     start in borderless fullscreen (config key fullscreen); the
                   fullscreen keys below toggle it.
  --scale-mode M   fit (default: fill the window/screen height, any size) or
                   integer (whole multiples only; sharper, may leave borders).
                   Config key scale_mode.
  --hd-record DIR  on exit, write a template pack of the tiles this session drew.
                   ROM-derived output: DIR must be outside any git work tree.
  --coop-local     two players on this machine (P2: keys_p2 / second gamepad).
  --coop-host ROOM host an online 2-player session (you are player 1).
  --coop-join ROOM join an online session in ROOM as player 2.
  --signal URL     signalling server, ws://host[:port] (default: ws://127.0.0.1:3536;
                   see README.md for the server).
  --net-mode M     online sync: rollback (default; local input is instant, the remote
                   player is predicted and corrected) | lockstep (waits for both pads).
  --net-delay N    netplay input delay in frames (default 2): rollback 0-3,
                   lockstep 0-8 (try ceil(RTT_ms/16)+1).
  --ice SPEC       ICE servers: space-separated stun:/turn: URLs, plus username=...
                   credential=... for TURN; 'none' = same machine / LAN only;
                   default: two public STUN servers (see README.md)
  --p2-pad INDEX   pin player 2 to gamepad INDEX (0-based, connection order).
  --pad-map SPEC   rebind pad buttons: PAD=BUTTON pairs, e.g. South=A,East=B,
                   Start=none (controller button names, NES buttons; unlisted keep
                   the config/default binding; applies to both players).
  --p2-follow N    with --movie and --coop-local: player 2 replays player 1's
                   movie input N frames late (0-600; 0 = exact mirror; Start
                   and Select are dropped). For demo and trailer captures.
  --load-state P   load this .qnsnap save state before the first frame (as F7
                   does), so a --movie plays from there.
  --seed TEXT      randomizer seed (any text). With --rando-flags, plays a randomized
                   game generated from your ROM; the window title shows its hash code.
  --rando-flags S  randomizer flag string (see README.md); '1' = no changes.
  --rando-spoiler P
                   write the randomizer spoiler log to P.
  --sprite-ips P   your own player-sprite IPS patch, applied by the randomizer.
  --no-traps       run every routine as interpreted ROM code (slow; for testing).
  --enh-json J     Ostrel-inspired gameplay enhancements as JSON (inline, or @PATH for a
                   file); missing keys stay off. Overrides the config key enhancements;
                   the config value is ignored with --movie. Changes gameplay, so both
                   netplay peers must agree. See README.md.
  --display-enh-json J
                   display-only enhancements (screen shake, flash colour, effects,
                   volumes, dev overlays) as JSON or @PATH. Config key display_enh.
  --camera-zoom Z  magnify the gameplay view around Tovan, Z = 1 (off) to 4
                   (1.5, 2, 3 ...); the status bar stays at its normal size.
                   Config key display_enh.camera_zoom.
  --present-size WxH
                   present at exactly W x H pixels (and open the window at that
                   logical size); with --camera-zoom each NES line is H/240 px,
                   so 2560x1440 at zoom 2 with a 4x pack is 3x3 px per pack px.
  --no-discord     do not show game status on your Discord profile (config key
                   discord_presence).
  -h, --help       print this text.
  --headless ...   run without a window (see --headless --help).
keys P1: Z=A X=B Enter=Start Shift=Select arrows=dpad
keys P2: G=A F=B T=Start R=Select W/A/S/D=dpad (local co-op only; see keys_p2)
hotkeys: P=pause .=step (while paused) Tab=fast-forward (held) 0-9=slot F6=next slot
         F5=save F7=load (the slot shown in the title) M=mute music N=mute sound
         O=options menu (or LB+RB+Y on a gamepad) F11/Alt+Enter/Ctrl+Super+F=fullscreen
         Esc=close the menu, leave fullscreen, or quit
Drop a .nes ROM or a .fm2/.bk2 movie onto the window (a dropped or --rom ROM is remembered in the config for next time). Save states, movies, pause and fast-forward are disabled during netplay.
exit codes: 0 the window was closed, or help; 1 start-up or the run failed (qn-native: ...); 2 a bad command line)USAGE";
// clang-format on

}  // namespace qn_native::app
