"""The file key the client derives must be the one the program derives: the
SHA-256 of the password's bytes in reverse order."""

import hashlib

from localservice.client.cipher import file_key


def test_file_key_is_the_digest_of_the_reversed_password():
    cases = {
        "abc": hashlib.sha256(b"cba").digest(),
        "p\u00e4ss": hashlib.sha256("p\u00e4ss".encode("utf-8")[::-1]).digest(),
    }
    for password, expected in cases.items():
        assert file_key(password) == expected
        assert len(file_key(password)) == 32
    # Not the reversed digest of the password itself.
    assert file_key("abc") != hashlib.sha256(b"abc").digest()[::-1]
    # The program's own derivation of "cba" reversed, as upper-case hex:
    # SHA-256("abc") = BA7816BF...
    assert file_key("cba").hex().upper().startswith("BA7816BF8F01CFEA")
