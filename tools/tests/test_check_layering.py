"""The layering check: an include against the direction fails it, with the
file and the include named; includes along the direction pass."""

import runpy
from pathlib import Path

CHECK = Path(__file__).resolve().parent.parent / "check-layering"


def _checker():
    """The check's functions, loaded from its file (it has no .py name)."""
    return runpy.run_path(str(CHECK))


def _tree(root, files):
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)


def test_includes_along_the_direction_pass(tmp_path, capsys):
    _tree(tmp_path, {
        "link/Connection.cpp": '#include "link/Connection.h"\n#include "platform/Logging.h"\n',
        "transfer/ThumbnailHelper.h": '#include "thumbnailer/ThumbnailProtocol.h"\n',
        "app/Composition.cpp": '#include "api/Updater.h"\n#include "transfer/Thumbnail.h"\n',
        "files/handlers/List.cpp": '#include "files/handlers/StorageHandler.h"\n#include <map>\n',
    })
    assert _checker()["main"]([str(tmp_path)]) == 0
    assert capsys.readouterr().out == ""


def test_an_include_against_the_direction_fails_and_is_named(tmp_path, capsys):
    _tree(tmp_path, {
        "link/HandlerTable.cpp": '#include "link/IHandler.h"\n  #  include "files/ListFolder.h"\n',
        "platform/SingleInstance.cpp": '#include "files/FolderOperations.h"\n',
        "transfer/Thumbnail.cpp": '#include "thumbnailer/ThumbnailDecoder.h"\n',
        "files/handlers/Share.cpp": '#include "app/Config.h"\n',
    })
    assert _checker()["main"]([str(tmp_path)]) == 1
    assert sorted(capsys.readouterr().out.splitlines()) == [
        "files/handlers/Share.cpp: includes app/Config.h",
        "link/HandlerTable.cpp: includes files/ListFolder.h",
        "platform/SingleInstance.cpp: includes files/FolderOperations.h",
        "transfer/Thumbnail.cpp: includes thumbnailer/ThumbnailDecoder.h",
    ]

