#!/usr/bin/env python3
"""The architecture test: every dependency under src/ runs downwards.

Reads every #include "..." line of the C++ files under the given src/ folder
and the target_link_libraries lines of its folders' libraries, and fails,
naming the file and line, where a folder uses a folder that is not below it:
a higher layer, a folder of the same layer, a host, or a folder that has no
layer yet. Run by CTest (architecture.includes, and architecture.self_test on a small
tree with a fault of each kind); by hand:

    tools/check_includes.py src
    tools/check_includes.py --self-test

The layers, lowest first (README "For developers"):

    os                      the operating systems: files, environment, temporary folders
    machine                 the machine the game sees and the host seam (host.h)
    core                    shared state, text table, world geometry
    sim, render, persist    the world; drawing; the two data files
    frontend                every screen and the input layer
    game                    start-up, play loop, pacing, in-play controls
    recordings/sessions     recording, watching and verifying whole runs
    (program entries)       src/*.cpp, src/desktop (zorax) and src/server
                            (zorax-server); neither program uses the other

Beside the layers, on the machine: the hosts (hosts/sdl, hosts/web,
hosts/headless) and the recordings (the format, the recording and playback
hosts), used only by the program entries and, for the recordings, the
recording sessions.
"""

import os
import re
import sys

# Folder -> layer. A folder may use its own headers and those of folders of
# lower layers, never a folder of its own layer or above.
LAYERS = {
    "os": 0,
    "machine": 1,
    "core": 2,
    "sim": 3,
    "render": 3,
    "persist": 3,
    "frontend": 4,
    "game": 5,
    "recordings/sessions": 6,
}

# The hosts build on the machine (and the operating systems' code below it)
# and are joined to the game only by a program's entry: host -> the folders
# that may use it besides the entries.
HOSTS = {
    "hosts/sdl": (),
    "hosts/web": (),
    "hosts/headless": (),
    # The browser host lists the kept runs from their recordings' headers.
    "recordings": ("recordings/sessions", "hosts/web"),
}
HOST_GROUND = ("machine", "os")

# Where a program's entry lives: files directly in src/, src/desktop and the
# score server's src/server. An entry may use every folder but another
# program's.
ENTRY_FOLDERS = ("", "desktop", "server")
PROGRAMS = ("desktop", "server")

# Library name -> folder, for the CMake link lines.
LIBRARIES = {"zx_" + folder: folder for folder in LAYERS if "/" not in folder}
LIBRARIES.update({"zx_host_sdl": "hosts/sdl", "zx_host_headless": "hosts/headless",
                  "zx_web_input": "hosts/web", "zx_recordings": "recordings",
                  "zx_sessions": "recordings/sessions", "zx_desktop": "desktop", "zx_server": "server"})

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)


def folder_of(path):
    """The folder (as LAYERS, HOSTS or ENTRY_FOLDERS name it) of a path
    relative to src/."""
    parts = path.replace(os.sep, "/").split("/")[:-1]
    if len(parts) >= 2 and ("/".join(parts[:2]) in HOSTS or "/".join(parts[:2]) in LAYERS):
        return "/".join(parts[:2])
    return parts[0] if parts else ""


def describe(folder):
    if folder in HOSTS:
        return f"{folder} (a host)"
    if folder in ENTRY_FOLDERS:
        return f"src/{folder} (program entries)" if folder else "src (program entries)"
    if folder in LAYERS:
        return f"{folder} (layer {LAYERS[folder]})"
    return f"{folder} (no layer)"


def why_not(user, used):
    """None when `user` may use `used`, else the reason."""
    if user == used:
        return None
    if user in ENTRY_FOLDERS:
        if user in PROGRAMS and used in PROGRAMS:
            return "one program never uses another"
        return None
    if user not in LAYERS and user not in HOSTS:
        return f"{describe(user)} is not in the layer table of tools/check_includes.py"
    if used in HOSTS:
        return None if user in HOSTS[used] else "only a program's entry may use a host"
    if user in HOSTS:
        return None if used in HOST_GROUND else "a host builds on the machine only"
    if used not in LAYERS:
        return f"{describe(used)} is not below {describe(user)}"
    if LAYERS[used] > LAYERS[user]:
        return "a higher layer"
    if LAYERS[used] == LAYERS[user]:
        return "a folder of the same layer"
    return None


def check(src):
    faults = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            user = folder_of(rel)
            shown = os.path.join(os.path.basename(os.path.normpath(src)), rel)
            if name.endswith((".cpp", ".h")):
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue  # a header beside the file: its own folder
                        used = folder_of(m.group(1))
                        reason = why_not(user, used)
                        if reason:
                            faults.append(f'{shown}:{number}: {describe(user)} includes "{m.group(1)}" '
                                          f"of {describe(used)}: {reason}")
            elif name == "CMakeLists.txt":
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for m in LINK.finditer(text):
                    number = text.count("\n", 0, m.start()) + 1
                    words = m.group(1).split()
                    # The folder's libraries; a program built here (the
                    # browser's zorax) is an entry and may link anything.
                    if not words or not words[0].startswith("zx_"):
                        continue
                    for library in re.findall(r"\bzx_\w+", " ".join(words[1:])):
                        used = LIBRARIES.get(library)
                        if used is None:
                            continue  # not a folder's library
                        reason = why_not(user, used)
                        if reason:
                            faults.append(f"{shown}:{number}: {describe(user)} links {library} "
                                          f"of {describe(used)}: {reason}")
    return faults


def self_test():
    """Checks the checker on a small tree: one fault of each kind must be
    reported at its file and line, and the allowed uses must not be."""
    import tempfile
    files = {
        "os/files.h": "",
        "os/files_posix.cpp": '#include "os/files.h"\n#include "machine/platform.h"\n',
        "machine/platform.h": '#include "os/files.h"\n',
        "hosts/headless/headless_host.h": '#include "machine/platform.h"\n#include "os/files.h"\n',
        "recordings/recording_host.h": '#include "machine/platform.h"\n#include "core/state.h"\n',
        "recordings/sessions/replay_session.h": '#include "game/startup.h"\n#include "recordings/recording_host.h"\n',
        "server/verdict.cpp": '#include "recordings/sessions/replay_session.h"\n#include "desktop/runs.h"\n',
        "desktop/main.cpp": '#include "recordings/sessions/replay_session.h"\n#include "hosts/sdl/sdl_host.h"\n',
        "core/state.h": '#include "machine/platform.h"\n',
        "sim/world.h": '#include "core/state.h"\n',
        "sim/ship.cpp": '#include "sim/world.h"\n#include <string>\n#include "frontend/dialogs.h"\n',
        "render/play_screen.cpp": '#include "core/state.h"\n#include "sim/world.h"\n',
        "frontend/dialogs.h": '#include "render/screen_mode.h"\n#include "persist/settings_file.h"\n',
        "frontend/menus.cpp": '#include "game/play_loop.h"\n',
        "core/text_table.cpp": '#include "hosts/headless/headless_host.h"\n',
        "machine/files.cpp": '#include "core/state.h"\n',
        "game/startup.cpp": '#include "frontend/menus.h"\n#include "sim/world.h"\n',
        "toys/toy.cpp": '#include "core/state.h"\n',
        "main.cpp": '#include "game/startup.h"\n#include "hosts/sdl/sdl_host.h"\n',
        "persist/CMakeLists.txt": "add_library(zx_persist STATIC x.cpp)\n"
                                  "target_link_libraries(zx_persist PUBLIC zx_core\n  zx_frontend)\n",
        "game/CMakeLists.txt": "target_link_libraries(zx_game PUBLIC zx_frontend zx_sim)\n",
    }
    expected = [
        "src/core/text_table.cpp:1:",
        "src/frontend/menus.cpp:1:",
        "src/machine/files.cpp:1:",
        "src/os/files_posix.cpp:2:",
        "src/persist/CMakeLists.txt:2:",
        "src/recordings/recording_host.h:2:",
        "src/render/play_screen.cpp:2:",
        "src/server/verdict.cpp:2:",
        "src/sim/ship.cpp:3:",
        "src/toys/toy.cpp:1:",
    ]
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                f.write(text)
        faults = check(src)
    got = sorted(fault.split(" ", 1)[0] for fault in faults)
    if got != expected:
        print("the checker reported", got, "instead of", expected, file=sys.stderr)
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1
    for fault in faults:
        print(fault)
    print("the checker names each upward, sideways and unplaced use, and nothing else")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_includes.py SRC_FOLDER | --self-test", file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        count = len(faults)
        print(f"{count} {'use runs' if count == 1 else 'uses run'} against the layers (see the table at the top of "
              "tools/check_includes.py and README \"For developers\")", file=sys.stderr)
        return 1
    print("every #include and link runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
