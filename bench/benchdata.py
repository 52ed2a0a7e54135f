"""The files every case works on, made once and kept between runs."""

import os
import pathlib
import shutil
import subprocess

MIB = 1024 * 1024
TREE_FOLDERS = 1000
FILES_PER_FOLDER = 100
PHOTO_SIZE = "4000x3000"  # 12 megapixels


def prepare(storage, size_mib):
    storage.mkdir(parents=True, exist_ok=True)
    big = storage / "big.bin"
    make_random_file(big, size_mib * MIB)
    for index in (1, 2, 3):
        copy = storage / ("big-%d.bin" % index)
        if not copy.exists() or copy.stat().st_size != big.stat().st_size:
            shutil.copyfile(big, copy)
    make_tree(storage / "tree")
    make_photo(storage / "photo.jpg")
    for leftover in ("upload.bin", "up-a.bin", "up-b.bin"):
        (storage / leftover).unlink(missing_ok=True)


def make_random_file(path, size):
    if path.exists() and path.stat().st_size == size:
        return
    with open(path, "wb") as out:
        for _ in range(size // MIB):
            out.write(os.urandom(MIB))


def make_tree(tree):
    """100,000 small files in 1,000 folders; a marker file says it is whole."""
    done = tree / ".complete"
    if done.exists():
        return
    shutil.rmtree(tree, ignore_errors=True)
    for folder in range(TREE_FOLDERS):
        path = tree / ("folder-%04d" % folder)
        path.mkdir(parents=True)
        for index in range(FILES_PER_FOLDER):
            (path / ("file-%03d.txt" % index)).write_bytes(b"x" * (index % 17))
    done.write_text("")


def make_photo(photo):
    """A 12-megapixel picture of our own: a gradient with grain, so that it
    compresses like a photograph."""
    if photo.exists():
        return
    subprocess.run(["convert", "-size", PHOTO_SIZE, "gradient:#204060-#e0a040",
                    "-attenuate", "0.6", "+noise", "Gaussian", "-quality", "90", str(photo)],
                   check=True)
