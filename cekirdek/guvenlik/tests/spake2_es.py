#!/usr/bin/python3
# The other side of the password-exchange interoperability test, on Debian's
# python3-spake2. One exchange per input line: "<password hex> <identity hex> <peer
# message hex>", "-" for an empty field. Each answer line is "<own message hex> <key hex>", or
# "<own message hex> hata:<error>" when finishing with the peer's message fails.
import sys

from spake2 import SPAKE2_Symmetric


def main():
    for satir in sys.stdin:
        parcalar = satir.split()
        if not parcalar:
            continue
        sifre, kimlik, karsi = (bytes.fromhex(p.strip("-")) for p in parcalar)
        taraf = SPAKE2_Symmetric(sifre, idSymmetric=kimlik)
        mesaj = taraf.start()
        try:
            sonuc = taraf.finish(karsi).hex()
        except Exception as e:  # noqa: BLE001 - every refusal is an answer here
            sonuc = "hata:" + type(e).__name__
        print(mesaj.hex(), sonuc, flush=True)


main()
