#!/usr/bin/python3
"""Packs an application folder into an update image.

    scripts/guncelleme_paketle.py <uygulama-klasoru> <anahtar> <cikti.tar.gz>

The image is a tar.gz of the folder's contents with the signed file list at its root:
".pelovard-liste.json" holding {"belge": the list, "imza": Base64 Ed25519 signature of
the list label followed by the list's bytes}, made with the update key's 32-byte seed
(the file `pelovard guncelleme-anahtar` creates). The list names every regular file
(path, permission bits, SHA-256) and every symbolic link (path, target); folders are
implied. Prints {"boyut": bytes, "sha256": hex} of the image for the version record,
which is then signed with `pelovard guncelleme-imzala`.

Written apart from the program (Python standard library and PyNaCl), so that the
program's reader is checked against an independent writer.
"""

import base64
import glob
import hashlib
import io
import json
import os
import re
import stat
import sys
import tarfile

import nacl.signing

KAYNAK = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sabit(ad):
    """A value of the program's constants header."""
    yol = glob.glob(os.path.join(KAYNAK, "cekirdek", "*", "include", "cekirdek", "sabitler.hpp"))[0]
    with open(yol, encoding="utf-8") as f:
        m = re.search(r'\b%s\s*=\s*"([^"]*)"' % re.escape(ad), f.read())
    if not m:
        sys.exit("sabit bulunamadı: " + ad)
    return m.group(1)


LISTE_ADI = sabit("guncelleme_listesi")
ETIKET = sabit("guncelleme_liste_etiketi")


def ozet(yol):
    h = hashlib.sha256()
    with open(yol, "rb") as f:
        for parca in iter(lambda: f.read(65536), b""):
            h.update(parca)
    return h.hexdigest()


def liste_yap(klasor):
    """The file list of the folder as a dict, in path order."""
    dosyalar, baglar = [], []
    for kok, klasorler, adlar in os.walk(klasor, followlinks=False):
        klasorler.sort()
        goreli_kok = os.path.relpath(kok, klasor)
        if goreli_kok != "." and not klasorler and not adlar:
            # Folders are implied by what is in them: the program refuses one holding nothing.
            sys.exit("boş klasör listelenemez: " + goreli_kok)
        for ad in sorted(adlar + [k for k in klasorler if os.path.islink(os.path.join(kok, k))]):
            yol = os.path.join(kok, ad)
            goreli = ad if goreli_kok == "." else goreli_kok + "/" + ad
            if goreli == LISTE_ADI:
                continue
            st = os.lstat(yol)
            if stat.S_ISLNK(st.st_mode):
                baglar.append({"yol": goreli, "hedef": os.readlink(yol)})
            elif stat.S_ISREG(st.st_mode):
                dosyalar.append({"yol": goreli, "kip": stat.S_IMODE(st.st_mode) & 0o777, "sha256": ozet(yol)})
            else:
                sys.exit("desteklenmeyen dosya türü: " + goreli)
    return {"dosyalar": dosyalar, "baglar": baglar}


def imzali_liste(liste, tohum):
    belge = json.dumps(liste, ensure_ascii=False, separators=(",", ":"))
    imza = nacl.signing.SigningKey(tohum).sign(ETIKET.encode() + belge.encode()).signature
    return json.dumps({"belge": belge, "imza": base64.b64encode(imza).decode()}, ensure_ascii=False).encode()


def paketle(klasor, tohum, cikti, liste=None, ek=()):
    """Writes the image; `liste` replaces the folder's own list and `ek` adds
    (TarInfo, bytes or None) members after the folder's (both only for tests)."""
    liste_metni = imzali_liste(liste if liste is not None else liste_yap(klasor), tohum)
    with tarfile.open(cikti, "w:gz", format=tarfile.PAX_FORMAT) as t:
        for kok, klasorler, adlar in os.walk(klasor, followlinks=False):
            klasorler.sort()
            for ad in sorted(klasorler + adlar):
                yol = os.path.join(kok, ad)
                goreli = os.path.relpath(yol, klasor)
                if goreli == LISTE_ADI:
                    continue
                t.add(yol, arcname=goreli, recursive=False)
        bilgi = tarfile.TarInfo(LISTE_ADI)
        bilgi.size = len(liste_metni)
        bilgi.mode = 0o644
        t.addfile(bilgi, io.BytesIO(liste_metni))
        for bilgi, veri in ek:
            t.addfile(bilgi, io.BytesIO(veri) if veri is not None else None)
    return {"boyut": os.path.getsize(cikti), "sha256": ozet(cikti)}


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[2], "rb") as f:
        tohum = f.read()
    if len(tohum) != 32:
        sys.exit("anahtar 32 bayt olmalı")
    print(json.dumps(paketle(sys.argv[1], tohum, sys.argv[3])))


if __name__ == "__main__":
    main()
