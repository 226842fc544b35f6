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

    platform                the machine; its hosts sdl, web and headless
    core                    shared state, text table, world geometry
    sim, render, persist    the world; drawing; the two data files
    frontend                every screen and the input layer
    game                    start-up, play loop, pacing, in-play controls
    (program entries)       src/*.cpp and src/desktop: a host joined to the game;
                            src/server: the score server
"""

import os
import re
import sys

# Folder -> layer. A folder may use its own headers and those of folders of
# lower layers, never a folder of its own layer or above.
LAYERS = {
    "platform": 0,
    "core": 1,
    "sim": 2,
    "render": 2,
    "persist": 2,
    "frontend": 3,
    "game": 4,
}

# The hosts build on the shared platform and are joined to the game only by a
# program's entry; nothing else may use them.
HOSTS = ("platform/sdl", "platform/web", "platform/headless")

# Where a program's entry lives: files directly in src/, src/desktop and the
# score server's src/server. An entry may use every folder.
ENTRY_FOLDERS = ("", "desktop", "server")

# Library name -> folder, for the CMake link lines.
LIBRARIES = {"zx_" + folder: folder for folder in LAYERS}
LIBRARIES.update({"zx_host_sdl": "platform/sdl", "zx_host_headless": "platform/headless",
                  "zx_web_input": "platform/web"})

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)


def folder_of(path):
    """The folder (as LAYERS, HOSTS or ENTRY_FOLDERS name it) of a path
    relative to src/."""
    parts = path.replace(os.sep, "/").split("/")[:-1]
    if len(parts) >= 2 and "/".join(parts[:2]) in HOSTS:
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
    if user == used or user in ENTRY_FOLDERS:
        return None
    if user not in LAYERS and user not in HOSTS:
        return f"{describe(user)} is not in the layer table of tools/check_includes.py"
    if used in HOSTS:
        return "only a program's entry may use a host"
    if user in HOSTS:
        return None if used == "platform" else "a host builds on the shared platform only"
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
        "platform/platform.h": "",
        "platform/headless/headless_host.h": '#include "platform/platform.h"\n',
        "core/state.h": '#include "platform/platform.h"\n',
        "sim/world.h": '#include "core/state.h"\n',
        "sim/ship.cpp": '#include "sim/world.h"\n#include <string>\n#include "frontend/dialogs.h"\n',
        "render/play_screen.cpp": '#include "core/state.h"\n#include "sim/world.h"\n',
        "frontend/dialogs.h": '#include "render/screen_mode.h"\n#include "persist/settings_file.h"\n',
        "frontend/menus.cpp": '#include "game/play_loop.h"\n',
        "core/text_table.cpp": '#include "platform/headless/headless_host.h"\n',
        "platform/files.cpp": '#include "core/state.h"\n',
        "game/startup.cpp": '#include "frontend/menus.h"\n#include "sim/world.h"\n',
        "toys/toy.cpp": '#include "core/state.h"\n',
        "main.cpp": '#include "game/startup.h"\n#include "platform/sdl/sdl_host.h"\n',
        "persist/CMakeLists.txt": "add_library(zx_persist STATIC x.cpp)\n"
                                  "target_link_libraries(zx_persist PUBLIC zx_core\n  zx_frontend)\n",
        "game/CMakeLists.txt": "target_link_libraries(zx_game PUBLIC zx_frontend zx_sim)\n",
    }
    expected = [
        "src/core/text_table.cpp:1:",
        "src/frontend/menus.cpp:1:",
        "src/persist/CMakeLists.txt:2:",
        "src/platform/files.cpp:1:",
        "src/render/play_screen.cpp:2:",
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
