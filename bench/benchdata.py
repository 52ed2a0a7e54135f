"""The files every case works on, made once and kept between runs."""

import os
import pathlib
import shutil
import subprocess

MIB = 1024 * 1024
TREE_FOLDERS = 1000
FILES_PER_FOLDER = 100
PHOTO_SIZE = "4000x3000"  # 12 megapixels
LIMITED_MIB = 256  # moved each way under a speed limit
GALLERY_COPIES = 50  # of each of the four kinds: 200 pictures


def prepare(storage, size_mib):
    storage.mkdir(parents=True, exist_ok=True)
    big = storage / "big.bin"
    make_random_file(big, size_mib * MIB)
    for index in (1, 2, 3):
        copy = storage / ("big-%d.bin" % index)
        if not copy.exists() or copy.stat().st_size != big.stat().st_size:
            shutil.copyfile(big, copy)
    make_random_file(storage / "limited.bin", LIMITED_MIB * MIB)
    make_tree(storage / "tree")
    make_photo(storage / "photo.jpg")
    make_gallery(storage / "gallery", storage / "photo.jpg")
    make_plain_heic(storage / "plain.heic", storage / "photo.jpg")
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


def make_plain_heic(heic, photo):
    """One 12-megapixel HEIC without a thumbnail image: a whole HEVC decode."""
    if not heic.exists():
        subprocess.run(["heif-enc", "-q", "50", "-o", str(heic), str(photo)], check=True,
                       stdout=subprocess.DEVNULL)


def make_gallery(gallery, photo):
    """200 pictures as phones make them: 12-megapixel JPEGs without and
    with an EXIF preview (160 x 120, as cameras write it), 12-megapixel
    HEIC each with a thumbnail image (320 x 240; whole, the encoder here
    does not tile), and screenshots (PNG, 1920 x 1080); each kind made once
    and copied."""
    done = gallery.parent / "gallery-phones.complete"
    if done.exists():
        return
    shutil.rmtree(gallery, ignore_errors=True)
    gallery.mkdir(parents=True)
    originals = gallery.parent / "gallery-originals"
    shutil.rmtree(originals, ignore_errors=True)
    originals.mkdir()
    kinds = {
        "plain.jpg": photo,
        "preview.jpg": originals / "preview.jpg",
        "thumbnail.heic": originals / "thumbnail.heic",
        "screenshot.png": originals / "screenshot.png",
    }
    preview = originals / "exif-preview.jpg"
    subprocess.run(["convert", str(photo), "-thumbnail", "160x120", str(preview)], check=True)
    shutil.copyfile(photo, kinds["preview.jpg"])
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=%s" % preview,
                    str(kinds["preview.jpg"])], check=True)
    subprocess.run(["heif-enc", "-q", "50", "-t", "320", "-o", str(kinds["thumbnail.heic"]),
                    str(photo)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["convert", "-size", "1920x1080", "gradient:#f0f0f0-#3060a0",
                    "-fill", "#202020", "-draw", "rectangle 0,0 1919,80", str(kinds["screenshot.png"])],
                   check=True)
    for copy in range(GALLERY_COPIES):
        for name, original in kinds.items():
            stem, extension = name.split(".")
            shutil.copyfile(original, gallery / ("%s-%02d.%s" % (stem, copy, extension)))
    shutil.rmtree(originals)
    done.write_text("")
