#!/usr/bin/env python3
# Independent side of the vault tests: python3-argon2 and python3-nacl. One JSON
# request per input line, one answer per output line.
import base64
import json
import sys

import nacl.utils
from argon2.low_level import Type, hash_secret_raw
from nacl.bindings import (crypto_aead_xchacha20poly1305_ietf_decrypt,
                           crypto_aead_xchacha20poly1305_ietf_encrypt)

for satir in sys.stdin:
    istek = json.loads(satir)
    tur = istek["tur"]
    if tur == "argon2":
        k = hash_secret_raw(bytes.fromhex(istek["parola"]), bytes.fromhex(istek["salt"]),
                            time_cost=istek["t"], memory_cost=istek["m"], parallelism=istek["p"],
                            hash_len=32, type=Type.ID, version=0x13)
        print(k.hex())
    elif tur == "ac":
        b = base64.b64decode(istek["muhur"], validate=True)
        try:
            d = crypto_aead_xchacha20poly1305_ietf_decrypt(b[24:], None, b[:24], bytes.fromhex(istek["anahtar"]))
            print(d.hex())
        except Exception:
            print("HATA")
    elif tur == "kilitle":
        n = nacl.utils.random(24)
        c = crypto_aead_xchacha20poly1305_ietf_encrypt(bytes.fromhex(istek["acik"]), None, n,
                                                        bytes.fromhex(istek["anahtar"]))
        print(base64.b64encode(n + c).decode())
    sys.stdout.flush()
