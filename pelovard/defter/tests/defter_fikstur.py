#!/usr/bin/env python3
# Builds a whole raw address book the way the service stores it, independently of
# the program: blobs sealed with python3-nacl under fixed keys. Prints the company
# key, the compact book, then one plaintext per line in the order: meta, groups,
# entries.
import base64
import json

import nacl.utils
from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_encrypt


def sikisik(d):
    return json.dumps(d, separators=(",", ":"), ensure_ascii=False)


def muhurle(anahtar, metin):
    n = nacl.utils.random(24)
    return base64.b64encode(n + crypto_aead_xchacha20poly1305_ietf_encrypt(metin.encode(), None, n, anahtar)).decode()


firma = bytes(range(32))
ozel_anahtar = bytes(range(100, 132))
kdf = {"m": 65536, "t": 3, "p": 1}

acik = []
meta = sikisik({"etiketler": [{"ad": "Yazarkasa", "renk": "Mavi"}, {"ad": "Bakımda", "renk": "Sari"},
                              {"ad": "Eski", "renk": "Mor"}]})
acik.append(meta)
gruplar = []
for gid, ad, anahtar, ozel in [
    ("g1", "Merkez Şube", firma, None),
    ("g2", "Kasa \"özel\" / \\ \u0001", ozel_anahtar,
     {"sahip": True, "kisiler": ["u1", "u2"], "salt": base64.b64encode(b"s" * 16).decode(), "kdf": kdf,
      "wrappedKey": muhurle(firma, "x" * 32)}),
    ("g3", "Depo", firma,
     {"sahip": False, "kisiler": None, "salt": base64.b64encode(b"t" * 16).decode(), "kdf": {"m": 64, "t": 1, "p": 2},
      "wrappedKey": "AAAA"}),
]:
    metin = sikisik({"ad": ad})
    acik.append(metin)
    gruplar.append({"id": gid, "blob": muhurle(anahtar, metin), "keyVersion": 7 if ozel else 2, "ozel": ozel})

kayitlar = []
for kid, grup, anahtar, icerik in [
    ("k1", "g1", firma, {"tur": "Vard", "ad": "Kasa 1", "adres": "123 456 789", "port": None, "kullanici": None,
                         "etiketler": ["Yazarkasa"], "sifre": "gizli", "not": None}),
    ("k2", None, firma, {"tur": "Rdp", "ad": "Sunucu", "adres": "10.0.0.5", "port": 3389, "kullanici": "yönetici",
                         "etiketler": [], "sifre": None, "not": "çok satırlı\nnot\ttab"}),
    ("k3", "g2", ozel_anahtar, {"tur": "Ssh", "ad": "Yedek", "adres": "yedek.example", "port": 65535,
                                "kullanici": "root", "etiketler": ["Bakımda", "Eski"], "sifre": None, "not": ""}),
]:
    metin = sikisik(icerik)
    acik.append(metin)
    kayitlar.append({"id": kid, "groupId": grup, "blob": muhurle(anahtar, metin)})

ham = {"kasa": {"salt": base64.b64encode(b"k" * 16).decode(), "kdf": kdf, "wrappedKey": muhurle(firma, "y" * 32),
                "keyVersion": -3, "metaBlob": muhurle(firma, meta)},
       "kasaYonetebilir": True, "gruplar": gruplar, "kayitlar": kayitlar}
print(firma.hex())
print(ozel_anahtar.hex())
print(sikisik(ham))
for a in acik:
    print(json.dumps(a))
