"""The uninstaller as its user meets it: the boxes it shows and run_uninstaller,
the one way the tests start it and answer it."""

import dataclasses
import time

from errors import BedError
from programs import IDNO, IDOK, IDYES, Box

CAPTION = "提示"
QUESTION = "您确定要卸载此产品吗？"
DONE_CAPTION = "NorvaneKivo卸载"
DONE_BODY = "NorvaneKivo已成功地从您的计算机移除。"
# A run that found the installation but could not remove it says so, with
# the log's path after this text.
FAILED_BODY = "NorvaneKivo未能从您的计算机完全移除。\n详细信息请查看日志文件：\n"

QUESTION_BOX = Box(CAPTION, press=IDYES, body=QUESTION)
NO_BOX = Box(CAPTION, press=IDNO, body=QUESTION)
DONE_BOX = Box(DONE_CAPTION, press=IDOK, body=DONE_BODY)


def last_box(machine, exit_code):
    """The box that ends an interactive run with |exit_code| (0, 3010 or 1603)."""
    if exit_code == 1603:
        return Box(DONE_CAPTION, press=IDOK, body=FAILED_BODY + machine.log_file)
    return DONE_BOX


@dataclasses.dataclass
class UninstallRun:
    launcher_exit: int  # exit code of the program started (the launcher, or a worker)
    boxes: list  # what the user saw, box by box (see programs.Answerer.seen)
    exits: dict  # {pid: exit code} of the processes that showed the boxes (run to its end)
    pictures: list = dataclasses.field(default_factory=list)  # what take() returned

    @property
    def exit_code(self):
        """The exit code of the one process that showed the boxes (the worker)."""
        (code,) = set(self.exits.values())
        return code


def run_uninstaller(machine, exe=None, *boxes, args=(), env=None, cwd="C:\\", timeout=60,
                    exit_code=None, launcher_exit=0, until_line=None, to_the_end=None,
                    no_boxes=False, watch=(), answer_after_launcher=False, shot_dir=None,
                    take=None):
    """Starts the uninstaller as a user does and answers its boxes in order.

    exe: its Windows path (None: the built product where the build put it);
      args: its arguments ("--temp" starts a worker directly; "/S" a silent run).
    boxes: what to answer (the answerer checks caption and body). None given:
      Yes to the question, then, for a run to its end, OK on the box that ends
      a run with |exit_code| (the failure box with the log's path for 1603).
    no_boxes: nothing to answer (a silent run, or a build that asks nothing).
    watch: captions looked out for during the whole run, never answered: a box
      with one of them fails the run (and would keep it from ending).
    env, cwd: extra environment variables (its copy inherits them) and the
      folder it starts in.
    exit_code: for a run to its end, the code (or a tuple: any of them) the
      one process that showed the boxes must end with; None: not checked.
    launcher_exit: what the started program must return (None: not checked).
    until_line: a log line; once the log has it, return (the run goes on and
      what follows is somebody else's business). to_the_end=False without
      it: return once the boxes are answered (more may follow). Otherwise the
      run goes to its end: every box answered, the processes that showed them
      ended with their codes kept, and every process started as that file
      name gone.
    answer_after_launcher: start answering only once the launcher has ended,
      which it must without waiting for its copy's boxes.
    shot_dir, take: pictures of the boxes (programs.Answerer.serve_pictures).
    """
    exe = exe or machine.win_path(machine.bed.product_exe)
    codes = exit_code if isinstance(exit_code, tuple) else (exit_code,)
    if to_the_end is None:
        to_the_end = until_line is None
    if not boxes and not no_boxes:
        boxes = (QUESTION_BOX, last_box(machine, codes[0] or 0)) if to_the_end else (
            QUESTION_BOX,)

    def answer():
        if not boxes:
            return None
        return machine.answer(*boxes, timeout=timeout, wait_exit=to_the_end, shot_dir=shot_dir)

    watchers = [machine.answer(Box(caption), timeout=timeout) for caption in watch]
    answers = None if answer_after_launcher else answer()
    launcher = machine.start(exe, *args, env=env, cwd=cwd)
    pictures = answers.serve_pictures(take) if answers and take else []
    try:
        code = launcher.wait(timeout)
    except BedError as error:
        raise BedError(f"{error}; boxes seen: {shown(watchers)}") from error
    if answer_after_launcher:
        answers = answer()
    seen = answers.wait() if answers else []
    if until_line is not None:
        wait_for_log_line(machine, until_line, timeout)
    if to_the_end:
        machine.wait_until_gone(exe.rsplit("\\", 1)[-1], timeout)
    run = UninstallRun(code, seen, answers.exits() if answers and to_the_end else {}, pictures)
    if launcher_exit is not None:
        assert code == launcher_exit, f"the launcher returned {code}, not {launcher_exit}"
    assert [box["caption"] for box in seen] == [box.caption for box in boxes], seen
    assert shown(watchers) == [], "boxes came up"
    if to_the_end and exit_code is not None:
        assert len(run.exits) == 1 and run.exit_code in codes, run.exits
    return run


def shown(watchers):
    """The boxes the watchers saw so far."""
    return [seen for watcher in watchers for seen in watcher.seen() if "error" not in seen]


def wait_for_log_line(machine, text, timeout=60):
    """Waits until the uninstall log has a line |text|."""
    deadline = time.monotonic() + timeout
    while text not in [line.text for line in machine.log_lines()]:
        if time.monotonic() > deadline:
            raise BedError(f"no log line {text!r} within {timeout} s; log:\n"
                           + "\n".join(f"{s} {t}" for s, t in machine.log_messages()))
        time.sleep(0.2)
