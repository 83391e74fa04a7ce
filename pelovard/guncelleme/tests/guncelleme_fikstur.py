#!/usr/bin/python3
"""Update images for the tests, good and broken, made by the release packer.

    guncelleme_fikstur.py <kip> <uygulama-klasoru> <anahtar> <cikti.tar.gz>

Prints {"boyut", "sha256"} of the image. Kinds: "dogru" (the folder as it is), and
broken ones: "eksik-liste" (the list leaves one file out), "fazla-liste" (the list
names a file the image lacks), "degisik" (a file differs from its listed digest),
"kip" (a listed mode differs), "ust-yol" (a member "../x"), "ic-ust-yol" (a member
"lib/../../x"), "mutlak" (a member "/tmp/...x"), "dis-bag" (a link leaving the folder),
"bag-ustunden" (a member written through a link inside the folder), "aygit" (a
character device), "fifo", "sabit-bag" (a hard link), "yabanci-imza" (the list
signed by another key), "yinelenen" (one path twice).
"""

import copy
import json
import os
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import guncelleme_paketle as p  # noqa: E402


def uye(ad, tur=tarfile.REGTYPE, veri=b"x", hedef=""):
    b = tarfile.TarInfo(ad)
    b.type = tur
    b.mode = 0o644
    b.linkname = hedef
    if tur == tarfile.REGTYPE:
        b.size = len(veri)
        return b, veri
    return b, None


def main():
    kip, klasor, anahtar, cikti = sys.argv[1:5]
    with open(anahtar, "rb") as f:
        tohum = f.read()
    liste = p.liste_yap(klasor)
    ek = []
    if kip == "eksik-liste":
        liste["dosyalar"] = liste["dosyalar"][1:]
    elif kip == "fazla-liste":
        liste["dosyalar"].append({"yol": "yok.txt", "kip": 0o644, "sha256": "0" * 64})
    elif kip == "degisik":
        liste = copy.deepcopy(liste)
        liste["dosyalar"][0]["sha256"] = "f" * 64
    elif kip == "kip":
        liste["dosyalar"][0]["kip"] ^= 0o100
    elif kip == "ust-yol":
        ek.append(uye("../x"))
    elif kip == "ic-ust-yol":
        ek.append(uye("lib/../../x"))
    elif kip == "mutlak":
        ek.append(uye(os.path.join(os.path.dirname(os.path.abspath(cikti)), "mutlak-x")))
    elif kip == "dis-bag":
        ek.append(uye("dis", tarfile.SYMTYPE, hedef="../../.."))
    elif kip == "bag-ustunden":
        ek.append(uye("kisayol", tarfile.SYMTYPE, hedef="lib"))
        ek.append(uye("kisayol/y.txt"))
    elif kip == "aygit":
        b, _ = uye("aygit", tarfile.CHRTYPE)
        b.devmajor, b.devminor = 1, 3
        ek.append((b, None))
    elif kip == "fifo":
        ek.append(uye("boru", tarfile.FIFOTYPE))
    elif kip == "sabit-bag":
        ek.append(uye("sabit", tarfile.LNKTYPE, hedef="pelovard"))
    elif kip == "yabanci-imza":
        tohum = bytes(32)
    elif kip == "yinelenen":
        ek.append(uye("pelovard", veri=b"ikinci"))
    elif kip != "dogru":
        sys.exit("bilinmeyen kip: " + kip)
    print(json.dumps(p.paketle(klasor, tohum, cikti, liste=liste, ek=ek)))


if __name__ == "__main__":
    main()
