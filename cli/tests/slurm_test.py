#!/usr/bin/env python3
"""The key search split as a Slurm job array, on a real single-node cluster.

The test starts munged, slurmctld and slurmd on localhost in a private
directory: its own munge key and socket, its own slurm.conf (SLURM_CONF),
state and spool folders, free ports, the daemons bound to the loopback
address. Nothing of the machine's /etc/slurm or /etc/munge is read or
written. It plants a key in forms, submits the README's batch script over 8
shards of its own, each task with its own --state, and gathers the keys: the
shard that holds the planted key reports it and no other reports anything.
The same array submitted again resumes every shard from its state file and
gathers the same key. Submitted a third time with the planted shard's keys
file on a full disk (a link to /dev/full), that task alone fails, with the
tool's status 4: the script takes 1 alone for a shard without a key.

Usage: slurm_test.py TOOL README
Status 77 (skipped) where a program is missing, the process is not root
(slurmd runs each job as its submitter, which only root can) or the machine
lacks what the daemons need (a cgroup file system, a host name that
resolves). With CI=true, where every suite must run, a missing program or
user is a failure; a machine that lacks what the daemons need (a bare chroot
or container) still skips, loudly.
"""
import ctypes
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77

# The shards: N does not divide 2^40, so the bounds are the floors of
# K·2^40/N and no multiple of a fixed shard size; the key planted is the first
# index of shard PLANTED_SHARD, which a shard whose end were inclusive would
# report too, and one whose bounds were rounded otherwise would miss. Each
# shard is 65,536 keys: a few milliseconds of search, so the run's time is
# the scheduler's.
SHARDS = 2**24 + 1
PLANTED_SHARD = 3_000_017
ARRAY = range(PLANTED_SHARD - 5, PLANTED_SHARD + 3)
KEY_SPACE = 2**40
PLANTED_KEY = format(PLANTED_SHARD * KEY_SPACE // SHARDS, "010x")

TEXTS = b"Ledger 1998\nsvc-backup!\nP@ssw0rd 42\n"

# Array task indexes stay below MaxArraySize; this is Slurm's largest.
MAX_ARRAY_SIZE = 4_000_001
assert ARRAY[-1] < MAX_ARRAY_SIZE

PROGRAMS = ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol",
            "sinfo", "scancel")
# The daemons are in sbin, which a user's PATH may lack.
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])

DEADLINE = 120  # seconds for each wait: a cluster that is not up by then is broken


class Failure(Exception):
    pass


def program(name):
    return shutil.which(name, path=SEARCH_PATH)


def skip_or_fail(reason):
    if os.environ.get("CI") == "true":
        print(f"FAILED: {reason} (CI=true: the Slurm test must run)", file=sys.stderr)
        sys.exit(1)
    print(f"SKIPPED: {reason}", file=sys.stderr)
    sys.exit(SKIPPED)


def skip_machine(reason):
    """Skips, with CI=true too: the machine, not an install step, lacks it."""
    print(f"SKIPPED: {reason}; this machine cannot run a Slurm node", file=sys.stderr)
    sys.exit(SKIPPED)


def free_ports(count):
    """Ports no socket of this machine is bound to, just now."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def prctl(option, value):
    if ctypes.CDLL(None, use_errno=True).prctl(option, value) != 0:
        raise OSError(ctypes.get_errno(), f"prctl({option})")


def die_with_parent():
    # A daemon outlives neither the test nor ctest's kill of it on a time-out.
    prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def orphans():
    """The processes left to this one as their subreaper."""
    pids = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children") as f:
            pids += [int(pid) for pid in f.read().split()]
    return pids


def reap_orphans():
    """Waits for what the daemons left behind (job steps finishing their
    cleanup), then kills whatever remains."""
    end = time.monotonic() + 20
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            if time.monotonic() > end:
                for pid in orphans():
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass  # ended since
            time.sleep(0.1)


def wait_for(what, ready, daemons):
    end = time.monotonic() + DEADLINE
    while not ready():
        for name, p, _ in daemons:
            if p.poll() is not None:
                raise Failure(f"{name} exited with status {p.returncode} while waiting for {what}")
        if time.monotonic() > end:
            raise Failure(f"no {what} after {DEADLINE} s")
        time.sleep(0.1)


class Cluster:
    """munged, slurmctld and slurmd of one node, all in `root`."""

    def __init__(self, root):
        self.root = root
        self.daemons = []  # (name, process, log path)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("SLURM_", "SBATCH_", "SQUEUE_"))}
        self.env["SLURM_CONF"] = os.path.join(root, "slurm.conf")
        self.env["PATH"] = SEARCH_PATH

    def start_daemon(self, name, args):
        log = os.path.join(self.root, name + ".log")
        with open(log, "wb") as out:
            p = subprocess.Popen([program(name)] + args, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, env=self.env,
                                 preexec_fn=die_with_parent)
        self.daemons.append((name, p, log))

    def command(self, *args, check=True):
        p = subprocess.run([program(args[0])] + list(args[1:]), capture_output=True,
                           env=self.env, timeout=DEADLINE)
        if check and p.returncode != 0:
            raise Failure(f"{shlex.join(args)}: status {p.returncode}: "
                          f"{p.stderr.decode(errors='replace').strip()}")
        return p.stdout.decode()

    def start(self):
        munge = os.path.join(self.root, "munge")
        os.mkdir(munge)
        key = os.path.join(munge, "munge.key")
        sock = os.path.join(munge, "socket")
        subprocess.run([program("mungekey"), "--create", "--keyfile", key], check=True,
                       env=self.env)
        self.start_daemon("munged", [
            "--foreground", "--socket", sock, "--key-file", key,
            "--pid-file", os.path.join(munge, "munged.pid"),
            "--seed-file", os.path.join(munge, "munged.seed"),
            "--log-file", os.path.join(munge, "munged.log")])
        wait_for("munge socket", lambda: os.path.exists(sock), self.daemons)

        for folder in ("state", "spool"):
            os.mkdir(os.path.join(self.root, folder))
        controller_port, node_port = free_ports(2)
        settings = {
            "ClusterName": "textcrypt",
            "SlurmctldHost": "localhost",
            "SlurmctldPort": controller_port,
            "SlurmdPort": node_port,
            # Both daemons bound to localhost's address alone, not to every
            # interface.
            "CommunicationParameters": "NoCtldInAddrAny,NoInAddrAny",
            "SlurmUser": "root",
            "SlurmdUser": "root",
            "AuthType": "auth/munge",
            "CredType": "cred/munge",
            "AuthInfo": f"socket={sock}",
            "StateSaveLocation": os.path.join(self.root, "state"),
            "SlurmdSpoolDir": os.path.join(self.root, "spool"),
            "SlurmctldPidFile": os.path.join(self.root, "slurmctld.pid"),
            "SlurmdPidFile": os.path.join(self.root, "slurmd.pid"),
            "PlugStackConfig": os.path.join(self.root, "plugstack.conf"),
            "MailProg": "/bin/true",
            # No cgroups: processes tracked through /proc, tasks not bound.
            "ProctrackType": "proctrack/linuxproc",
            "TaskPlugin": "task/none",
            "JobAcctGatherType": "jobacct_gather/none",
            "AccountingStorageType": "accounting_storage/none",
            "JobCompType": "jobcomp/none",
            "MpiDefault": "none",
            "SchedulerType": "sched/builtin",
            "SelectType": "select/cons_tres",
            "SelectTypeParameters": "CR_CPU",
            "MaxArraySize": MAX_ARRAY_SIZE,
            "KillWait": 5,
            # The node is taken as configured, 8 CPUs whatever the machine
            # has, so that the 8 tasks start at once even on 2 cores.
            "SlurmdParameters": "config_overrides",
            "ReturnToService": 2,
        }
        with open(self.env["SLURM_CONF"], "w") as conf:
            for name, value in settings.items():
                conf.write(f"{name}={value}\n")
            conf.write(f"NodeName=localhost NodeAddr=127.0.0.1 CPUs={len(ARRAY)} "
                       "State=UNKNOWN\n")
            conf.write("PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE "
                       "State=UP\n")

        self.start_daemon("slurmctld", ["-D"])
        self.start_daemon("slurmd", ["-D", "-N", "localhost"])
        wait_for("idle node", lambda: self.command(
            "sinfo", "--noheader", "--nodes=localhost", "--format=%t", check=False).strip()
            == "idle", self.daemons)

    def logs(self):
        return [log for _, _, log in self.daemons]

    def stop(self):
        """Stops every daemon still running, newest first, and the job steps
        slurmd left."""
        for _, p, _ in reversed(self.daemons):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        reap_orphans()


def batch_script(readme, tool):
    """The README's batch script, for the test's tool, shards and array."""
    with open(readme) as f:
        text = f.read()
    opening = "```sh\n#!/bin/sh\n#SBATCH --array=0-255\n"
    if text.count(opening) != 1:
        raise Failure(f"{readme} shows no batch script opening {opening!r}")
    start = text.index(opening) + len("```sh\n")
    script = text[start:text.index("```", start)]
    # Each a line or word of the README's script, which this test runs on
    # its own shards: a script that no longer holds one has changed under it.
    for shown, run in [("--array=0-255", f"--array={ARRAY[0]}-{ARRAY[-1]}"),
                       ("--cpus-per-task=8", "--cpus-per-task=1"),
                       ('/256"', f'/{SHARDS}"'),
                       ("textcrypt recover", f"{shlex.quote(tool)} recover")]:
        if script.count(shown) != 1:
            raise Failure(f"the batch script of {readme} no longer holds {shown!r} once")
        script = script.replace(shown, run)
    return script


def run_array(cluster, work):
    """Submits the batch script; returns {task: (state, exit code)} once all ended."""
    job = cluster.command("sbatch", "--parsable", "--chdir", work,
                          os.path.join(work, "recover.sbatch")).strip().split(";")[0]
    try:
        wait_for(f"the end of job {job}", lambda: cluster.command(
            "squeue", "--noheader", "--jobs", job, check=False).strip() == "", cluster.daemons)
    finally:
        cluster.command("scancel", job, check=False)
    tasks = {}
    for line in cluster.command("scontrol", "--oneliner", "show", "job", job).splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        tasks[int(fields["ArrayTaskId"])] = (fields["JobState"], fields["ExitCode"])
    return tasks


def check_failed_on_a_full_disk(work, tasks):
    expected = {task: ("FAILED", "4:0") if task == PLANTED_SHARD else ("COMPLETED", "0:0")
                for task in ARRAY}
    if tasks != expected:
        raise Failure(f"tasks ended as {tasks}, expected {expected}")
    # The task's output of the latest job: recover-JOBID_TASK.out.
    outputs = [name for name in os.listdir(work) if name.endswith(f"_{PLANTED_SHARD}.out")]
    latest = max(outputs, key=lambda name: int(name.split("-")[1].split("_")[0]))
    with open(os.path.join(work, latest), errors="replace") as f:
        log = f.read()
    if "No space left on device" not in log:
        raise Failure(f"the failed task logged {log!r}")


def check_gathered(work, tasks):
    expected = {task: ("COMPLETED", "0:0") for task in ARRAY}
    if tasks != expected:
        raise Failure(f"tasks ended as {tasks}, expected {expected}")
    found = {}
    for task in ARRAY:
        with open(os.path.join(work, f"keys.{task}")) as f:
            found[task] = f.read()
    expected = {task: PLANTED_KEY + "\n" if task == PLANTED_SHARD else "" for task in ARRAY}
    if found != expected:
        raise Failure(f"keys by shard {found}, expected {expected}")


def show_logs(paths):
    for path in paths:
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            continue
        with open(path, errors="replace") as f:
            lines = f.readlines()[-40:]
        print(f"---- {path} (last {len(lines)} lines)", file=sys.stderr)
        sys.stderr.writelines(lines)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
    missing = [name for name in PROGRAMS if program(name) is None]
    if missing:
        skip_or_fail("missing " + ", ".join(missing) + " (scripts/install-packages cluster)")
    if os.geteuid() != 0:
        skip_or_fail("not root: slurmd runs jobs as their submitter")
    # What slurmd and slurmctld need of the machine, which a bare chroot or
    # container may lack: the cgroup file system (slurmd sets its cgroup
    # plugin up whatever the configuration) and a host name that resolves.
    if not os.path.ismount("/sys/fs/cgroup"):
        skip_machine("no cgroup file system at /sys/fs/cgroup, which slurmd needs")
    try:
        socket.getaddrinfo(socket.gethostname(), None)
    except OSError:
        skip_machine(f"the host name {socket.gethostname()!r} does not resolve, "
                     "which slurmctld needs")

    started = time.monotonic()
    # slurmd's job steps (slurmstepd) leave it: as their subreaper, the test
    # sees them end before it does.
    prctl(PR_SET_CHILD_SUBREAPER, 1)
    # Stopped from outside (a time-out), it still stops its daemons and
    # removes its folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    root = tempfile.mkdtemp(prefix="textcrypt-slurm-")
    # munged wants every folder above its socket searchable by all.
    os.chmod(root, 0o711)
    cluster = Cluster(root)
    work = os.path.join(root, "work")
    try:
        os.mkdir(work)
        with open(os.path.join(work, "forms.txt"), "wb") as forms:
            subprocess.run([tool, "encrypt", "--lines", "--key-env", "TEXTCRYPT_PLANTED_KEY"],
                           input=TEXTS, stdout=forms, check=True, timeout=DEADLINE,
                           env=dict(os.environ, TEXTCRYPT_PLANTED_KEY=PLANTED_KEY))
        with open(os.path.join(work, "recover.sbatch"), "w") as script:
            script.write(batch_script(readme, tool))
        cluster.start()
        up = time.monotonic()
        check_gathered(work, run_array(cluster, work))
        # Again, as after an interrupted run: each task resumes from its own
        # state file (another shard's would be refused) and reports again the
        # key that state holds.
        check_gathered(work, run_array(cluster, work))
        # Once more, the planted shard's keys on a full disk.
        keys = os.path.join(work, f"keys.{PLANTED_SHARD}")
        os.unlink(keys)
        os.symlink("/dev/full", keys)
        check_failed_on_a_full_disk(work, run_array(cluster, work))
        print(f"cluster up in {up - started:.1f} s, three arrays of {len(ARRAY)} shards in "
              f"{time.monotonic() - up:.1f} s")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        cluster.stop()
        job_outputs = [os.path.join(work, name) for name in sorted(os.listdir(work))
                       if name.startswith("recover-")] if os.path.isdir(work) else []
        show_logs(cluster.logs() + job_outputs)
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        cluster.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
