#!/usr/bin/env python3
"""vga record against the ffmpeg command on the same frames with the same settings: the wall time
of recording all of banner (2,000 frames, the program run unpaced as the recorder runs it, in its bin directory beside its pictures) over
ffmpeg's time to encode those frames, read raw from a file (320x200 RGB, scaled as the recorder
scales them), for each format. The two run by turns, round after round, so that a machine busy
with other work weighs on both alike; the medians are compared.

    bench/record_vs_ffmpeg.py [BUILD_DIR] [--rounds N] [--only mp4,webm,...]   # build, 5 rounds

ffmpeg picks its own thread count; the recorder's is its own too."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

RATE = "70086/1000"
COMMON = ["-g", "70", "-sws_flags", "neighbor"]
# The recorder's settings (encode/video_encoder.cpp), as ffmpeg's options.
FORMATS = {
    "mp4": ("banner.mp4", [], "scale=1600:1200:out_color_matrix=bt709:out_range=tv,format=yuv420p",
            ["-c:v", "libx264", "-preset", "superfast", "-profile:v", "high", "-crf", "18",
             "-movflags", "+frag_keyframe+empty_moov+default_base_moof"]),
    "mp4_at_60": ("banner.mp4", ["--rate", "60"],
                  "fps=60,scale=1600:1200:out_color_matrix=bt709:out_range=tv,format=yuv420p",
                  ["-c:v", "libx264", "-preset", "superfast", "-profile:v", "high", "-crf", "18",
                   "-movflags", "+frag_keyframe+empty_moov+default_base_moof"]),
    "webm": ("banner.webm", [],
             "scale=1600:1200:out_color_matrix=bt709:out_range=tv,format=yuv420p",
             ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
              "-crf", "24", "-b:v", "0", "-cluster_time_limit", "1000"]),
    "mkv": ("banner.mkv", [], "scale=640:400,format=bgr0",
            ["-c:v", "ffv1", "-level", "3", "-coder", "range_tab", "-slices", "24",
             "-slicecrc", "1", "-cluster_time_limit", "1000"]),
}


def timed(command, env=None, cwd=None):
    start = time.monotonic()
    subprocess.run(command, env=env, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", default=",".join(FORMATS))
    args = parser.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    vga = os.path.join(bin_dir, "vga")
    with tempfile.TemporaryDirectory(prefix="vga-bench-ffmpeg-") as scratch:
        env = dict(os.environ, VGA_MACHINE=os.path.join(scratch, "machine"))
        frames = os.path.join(scratch, "frames.rgb")
        lossless = os.path.join(scratch, "frames.mkv")
        subprocess.run([vga, "record", "--scale", "1", lossless, "--", "./banner"], cwd=bin_dir,
                       env=env, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", lossless, "-f", "rawvideo",
                        "-pix_fmt", "rgb24", frames], check=True)
        times = {name: ([], []) for name in args.only.split(",")}
        for round_ in range(args.rounds):
            for name, (ours, theirs) in times.items():
                out, options, scale, settings = FORMATS[name]
                path = os.path.join(scratch, out)
                ours.append(timed([vga, "record", *options, path, "--", "./banner"], env,
                                  bin_dir))
                theirs.append(timed(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", "-s", "320x200", "-r", RATE,
                                     "-i", frames, *COMMON, "-vf", scale, *settings, path]))
                print(f"round {round_ + 1} {name}: vga record {ours[-1]:.2f} s, "
                      f"ffmpeg {theirs[-1]:.2f} s", file=sys.stderr)
        for name, (ours, theirs) in times.items():
            ratios = sorted(o / t for o, t in zip(ours, theirs))
            print(f"{name:10} vga record {statistics.median(ours):6.2f} s  "
                  f"ffmpeg {statistics.median(theirs):6.2f} s  "
                  f"ratio of medians {statistics.median(ours) / statistics.median(theirs):.2f}  "
                  f"ratios {ratios[0]:.2f}-{ratios[-1]:.2f} (median "
                  f"{statistics.median(ratios):.2f})")


if __name__ == "__main__":
    main()
