"""Demo: a fresh Wine prefix with a sample Kivo installation, the uninstaller
run from its launcher the way a user would (the answers given by the dialog
answerer), then what was on the machine before and after; then the same
installation again, removed silently with "/S" as a deployment tool would,
with its exit code; and the log.

When Xvfb and ImageMagick are installed the machine draws on a virtual screen
of its own, in a Chinese locale, and every box is pictured before it is
answered: PNG files beside a copy of the log in <build>/e2e/demo/.

    KIVO_BUILD_DIR=build /usr/bin/python3 tests/e2e/demo.py [--no-pictures]
"""

import subprocess
import sys

from errors import BedError
from kivo import KIVO_KEY, install_kivo, uninstall_manifest
from machine import Bed, Machine, Template
from programs import Display, locale_installed
from uninstaller import DONE_BOX, QUESTION_BOX, run_uninstaller

# The boxes in the order they come, with the names of their pictures.
BOXES = [("question", QUESTION_BOX), ("completed", DONE_BOX)]
USER_LOCALE = "zh_CN.UTF-8"


def snapshot(machine, kivo):
    state = {}
    for path in machine.files_under(kivo.install_dir) or []:
        state["file  " + kivo.path(path)] = True
    for link in list(kivo.shortcuts) + kivo.pins:
        state["link  " + link] = machine.exists(link)
    for name, value in (machine.reg_values(KIVO_KEY) or {}).items():
        state[f"value {KIVO_KEY}\\{name} = {value.data}"] = True
    return {k for k, present in state.items() if present}


def why_no_pictures(argv):
    """None when the boxes can be pictured, else the reason they are not."""
    if "--no-pictures" in argv:
        return "--no-pictures was given"
    missing = Display.missing()
    if missing:
        return (f"not installed: {', '.join(missing)} (scripts/install-deps.sh installs what "
                "is missing); the demo ran headless")
    return None


def main(argv):
    bed = Bed.from_environment()
    template = Template(bed).ensure()
    home = bed.work_dir / "demo"
    machine = Machine.fresh_clone(bed, template, home)
    no_pictures = why_no_pictures(argv)
    display, pictures = None, []
    try:
        if no_pictures is None:
            try:
                with machine.timings.measure("display start"):
                    display = Display().start()
            except BedError as error:
                no_pictures = f"{error}; the demo ran headless"
        if display:
            locale = USER_LOCALE if locale_installed(USER_LOCALE) else None
            if locale is None:
                print(f"(No {USER_LOCALE} locale, scripts/install-deps.sh makes it: the boxes "
                      "are drawn in English and their Chinese text may show as squares.)")
            machine.use_display(display, locale)
        machine.boot()
        install_dir = r"C:\Program Files (x86)\Norvane\Kivo"
        files = {r"resources\strings.dat": "strings\n", r"resources\skin\main.skin": "skin\n",
                 r"plugins\chat\chat.dat": "chat\n", "readme.txt": "Kivo\n"}
        programs = {"Kivo.exe": "fake_kivo"}
        relative = [*programs, *files, "Uninstall.exe"]
        folders = sorted({"\\".join(p.split("\\")[:n]) for p in relative
                          for n in range(1, p.count("\\") + 1)})
        manifest = uninstall_manifest(
            files=[install_dir + "\\" + p for p in relative],
            dirs=[install_dir] + [install_dir + "\\" + f for f in folders],
            keys=[("HKLM", KIVO_KEY[5:], ["Install", "version", "rversion"])])
        def install_sample():
            return install_kivo(
                machine, install_dir=install_dir, programs=programs, files=files,
                manifest=manifest, uninstaller="Uninstall.exe", rversion="9.1.0.200",
                shortcuts={machine.folders["PUBLIC"] + r"\Desktop\Kivo.lnk": None},
                pins=[("TaskBar", "Kivo.lnk", None)], pin_list=True)

        kivo = install_sample()
        before = snapshot(machine, kivo)
        print("== Before: the sample installation ==")
        for item in sorted(before):
            print("  " + item)

        print("\n== The user starts", kivo.uninstaller, "==")
        def take(request):
            name = BOXES[request["step"] - 1][0]
            path = home / f"box-{request['step']}-{name}.png"
            try:
                with machine.timings.measure("picture"):
                    return display.picture(path, request["rect"], margin=16)
            except (OSError, subprocess.SubprocessError) as error:
                print(f"  no picture of \"{request['caption']}\": {error}")
                return None

        try:
            run = run_uninstaller(machine, kivo.uninstaller, *(box for _, box in BOXES),
                                  timeout=60, launcher_exit=None,
                                  shot_dir=r"C:\kivo-bed\shots" if display else None,
                                  take=take if display else None)
            pictures = [p for p in run.pictures if p]
            print("  launcher exit code:", run.launcher_exit)
            for box in run.boxes:
                print(f"  box \"{box['caption']}\": \"{box['body']}\" -> pressed {box['pressed']}")
            print("  worker exit codes:", list(run.exits.values()))
        except BedError as error:
            print("  the run did not reach the completion message:", str(error)[:300])
            print("  (the removal tasks of the graph may not be built yet)")

        print("  unpinned:", kivo.unpinned())
        after = snapshot(machine, kivo)
        print("\n== After ==")
        print("  removed:")
        for item in sorted(before - after):
            print("    " + item)
        print("  still there:")
        for item in sorted(after):
            print("    " + item)
        print("  last log line:", machine.log_lines()[-1].text)

        # The same installation again, removed the way a deployment tool does
        # it: no box, the tool waits for the program it started and reads its
        # exit code.
        kivo = install_sample()
        print("\n== An administrator runs", kivo.uninstaller, "/S ==")
        silent_exit = run_uninstaller(machine, kivo.uninstaller, args=["/S"], timeout=180,
                                      no_boxes=True, launcher_exit=None).launcher_exit
        print("  exit code:", silent_exit, "(0: removed, nothing waits for a restart)")
        print("  installation folder still there:", machine.exists(install_dir))
        print("  last log line:", machine.log_lines()[-1].text)
        log = machine.read_bytes(machine.log_file)
        (home / "kivo_uninstall.log").write_bytes(log)
        print("\n== The log:", machine.log_file, "==")
        print(log.decode("utf-8", "replace"), end="")
    finally:
        machine.shutdown()
        if display:
            display.stop()
    print("\n== Pictures of the boxes, each taken before it was answered ==")
    if no_pictures:
        print(f"  none: {no_pictures}")
    for path in pictures:
        print(f"  {path}")
    print(f"\n(A copy of the log is in {home / 'kivo_uninstall.log'}; the demo machine stays "
          f"in {machine.path} until the next demo.)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
