#!/usr/bin/python3
"""Company books for the account-service double, built and read apart from the program.

  kur FILE [--ozel-sayisi N]  writes a sealed book (vault under a password, a shared and a
                              private branch, entries, people, device management, aliases)
                              into FILE for the double's --defter option; prints the
                              passwords and keys as JSON
  ac FILE PASSWORD [BRANCH_ID:PASSWORD ...]
                              opens the double's state in FILE: derives each key from its
                              header (Argon2id, python3-argon2), opens every blob it can
                              (python3-nacl) and prints the plaintexts and what did not open
  bos FILE                    a book without a vault

Only python3-argon2 and python3-nacl do the cryptography, so that a mistake of the
program's own code cannot be mirrored here.
"""
import base64
import json
import os
import sys

import argon2.low_level
import nacl.exceptions
import nacl.utils
from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt, crypto_aead_xchacha20poly1305_ietf_encrypt

# Small parameters keep the fixture fast; the program accepts any within its bounds.
KDF = {"m": 256, "t": 1, "p": 1}
KASA_SIFRESI = " kasa şifresi 1 "  # spaces at both ends belong to it
SUBE_SIFRESI = "şube şifresi 22"


def sikisik(d):
    return json.dumps(d, separators=(",", ":"), ensure_ascii=False)


def muhurle(anahtar, metin):
    n = nacl.utils.random(24)
    veri = metin.encode() if isinstance(metin, str) else metin
    return base64.b64encode(n + crypto_aead_xchacha20poly1305_ietf_encrypt(veri, None, n, anahtar)).decode()


def ac(anahtar, muhur):
    b = base64.b64decode(muhur, validate=True)
    return crypto_aead_xchacha20poly1305_ietf_decrypt(b[24:], None, b[:24], anahtar)


def turet(sifre, salt, kdf):
    return argon2.low_level.hash_secret_raw(sifre.encode(), salt, time_cost=kdf["t"], memory_cost=kdf["m"],
                                            parallelism=kdf["p"], hash_len=32, type=argon2.low_level.Type.ID,
                                            version=19)


def baslik(sifre, anahtar):
    salt = os.urandom(16)
    return {"salt": base64.b64encode(salt).decode(), "kdf": KDF,
            "wrappedKey": muhurle(turet(sifre, salt, KDF), anahtar)}


def acar(sifre, b):
    return ac(turet(sifre, base64.b64decode(b["salt"]), b["kdf"]), b["wrappedKey"])


def icerik(tur, ad, adres, etiketler=(), port=None, kullanici=None, sifre=None):
    return {"tur": tur, "ad": ad, "adres": adres, "port": port, "kullanici": kullanici,
            "etiketler": list(etiketler), "sifre": sifre, "not": None}


def kur(dosya, ozel_sayisi):
    firma = os.urandom(32)
    ozel = os.urandom(32)
    meta = {"etiketler": [{"ad": "Sunucu", "renk": "Gri"}, {"ad": "Kritik", "renk": "Kirmizi"}]}
    kasa = dict(baslik(KASA_SIFRESI, firma), keyVersion=3, metaBlob=muhurle(firma, sikisik(meta)))
    gruplar = [
        {"id": "g-ortak", "blob": muhurle(firma, sikisik({"ad": "merkez"})), "keyVersion": 3, "ozel": None},
        {"id": "g-ozel", "blob": muhurle(ozel, sikisik({"ad": "Muhasebe"})), "keyVersion": 5,
         "ozel": dict(baslik(SUBE_SIFRESI, ozel), sahip=False, kisiler=["kullanici-1"])},
    ]
    kayitlar = [
        {"id": "k-1", "groupId": None,
         "blob": muhurle(firma, sikisik(icerik("Vard", "Kasa 1", "123 456 789", ["Kritik", "a\"b"])))},
        {"id": "k-2", "groupId": "g-ortak",
         "blob": muhurle(firma, sikisik(icerik("Rdp", "sunucu", "10.0.0.5", port=3389, kullanici="yönetici")))},
        {"id": "k-3", "groupId": "g-ortak",
         "blob": muhurle(firma, sikisik(icerik("Ssh", "Depo", "depo.example", sifre="gizli-ssh")))},
    ]
    for i in range(ozel_sayisi):
        kayitlar.append({"id": "k-ozel-%d" % i, "groupId": "g-ozel",
                         "blob": muhurle(ozel, sikisik(icerik("Vard", "Bordro %d" % i, "987 654 32%d" % i)))})
    defter = {"kasa": kasa, "kasaYonetebilir": True, "gruplar": gruplar, "kayitlar": kayitlar,
              "kisiler": [{"id": "kullanici-1", "name": "Deneme Kullanıcı 1", "eposta": "a@b.c"},
                          {"id": "kullanici-2", "name": "Öbür", "eposta": "o@b.c"}],
              "mdm": [], "adlar": {}}
    with open(dosya, "w", encoding="utf-8") as f:
        json.dump(defter, f, ensure_ascii=False)
    print(json.dumps({"kasa_sifresi": KASA_SIFRESI, "sube_sifresi": SUBE_SIFRESI, "firma": firma.hex(),
                      "ozel": ozel.hex()}, ensure_ascii=False))


def ac_hepsi(dosya, sifre, sube_sifreleri):
    with open(dosya, encoding="utf-8") as f:
        d = json.load(f)
    sonuc = {"meta": None, "gruplar": {}, "kayitlar": {}, "acilmayan": []}
    anahtarlar = {}
    try:
        firma = acar(sifre, d["kasa"])
    except nacl.exceptions.CryptoError:
        firma = None
        sonuc["acilmayan"].append("kasa")
    for g in d["gruplar"]:
        anahtar = firma
        if g.get("ozel"):
            try:
                anahtar = acar(sube_sifreleri[g["id"]], g["ozel"]) if g["id"] in sube_sifreleri else None
            except nacl.exceptions.CryptoError:
                anahtar = None
        anahtarlar[g["id"]] = anahtar
        try:
            sonuc["gruplar"][g["id"]] = json.loads(ac(anahtar, g["blob"]))
        except (nacl.exceptions.CryptoError, TypeError):
            sonuc["acilmayan"].append(g["id"])
    if firma and d["kasa"].get("metaBlob"):
        try:
            sonuc["meta"] = json.loads(ac(firma, d["kasa"]["metaBlob"]))
        except nacl.exceptions.CryptoError:
            sonuc["acilmayan"].append("meta")
    for k in d["kayitlar"]:
        anahtar = anahtarlar.get(k["groupId"], firma) if k["groupId"] else firma
        try:
            sonuc["kayitlar"][k["id"]] = json.loads(ac(anahtar, k["blob"]))
        except (nacl.exceptions.CryptoError, TypeError):
            sonuc["acilmayan"].append(k["id"])
    print(json.dumps(sonuc, ensure_ascii=False))


def main():
    if sys.argv[1] == "kur":
        ozel_sayisi = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--ozel-sayisi" else 1
        kur(sys.argv[2], ozel_sayisi)
    elif sys.argv[1] == "ac":
        subeler = dict(a.split(":", 1) for a in sys.argv[4:])
        ac_hepsi(sys.argv[2], sys.argv[3], subeler)
    elif sys.argv[1] == "bos":
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            json.dump({"kasa": None, "kasaYonetebilir": True, "gruplar": [], "kayitlar": []}, f)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
