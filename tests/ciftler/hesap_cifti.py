#!/usr/bin/python3
"""Test double of the account service.

Written apart from the product's code (Python standard library, PyNaCl, hmac), so
that a mistake in the product's encoding or signing cannot hide by being mirrored.
It checks every request as a strict service would, logs one JSON object per request
on standard output (flushed per line) and can be told to answer with errors, delays
or malformed bodies. See tests/README.md.
"""

import argparse
import base64
import datetime
import glob
import hashlib
import hmac
import json
import os
import re
import secrets
import signal
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import nacl.encoding
import nacl.exceptions
import nacl.signing

KAYNAK = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SABITLER = (glob.glob(os.path.join(KAYNAK, "cekirdek", "*", "include", "cekirdek", "sabitler.hpp"))
            or [os.path.join(KAYNAK, "cekirdek", "include", "cekirdek", "sabitler.hpp")])[0]
ONEK = "/api"
SAAT_PAYI = 300
BILET_SURESI = 300


class Hata(Exception):
    def __init__(self, durum, mesaj):
        super().__init__(mesaj)
        self.durum = durum
        self.mesaj = mesaj


def sabit(ad):
    """A value of the product's constants header, which every instance must share."""
    with open(SABITLER, encoding="utf-8") as f:
        m = re.search(r'\b%s\s*=\s*"([^"]*)"' % re.escape(ad), f.read())
    if not m:
        sys.exit("sabit bulunamadı: " + ad)
    return m.group(1)


def b64url(veri):
    return base64.urlsafe_b64encode(veri).rstrip(b"=").decode()


def iso(saniye):
    return datetime.datetime.fromtimestamp(saniye, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def totp(gizli, an=None, adim=30, basamak=6):
    anahtar = base64.b32decode(gizli.upper() + "=" * (-len(gizli) % 8))
    sayac = int((time.time() if an is None else an) // adim)
    ozet = hmac.new(anahtar, struct.pack(">Q", sayac), hashlib.sha1).digest()
    o = ozet[-1] & 0x0F
    kod = (struct.unpack(">I", ozet[o:o + 4])[0] & 0x7FFFFFFF) % (10 ** basamak)
    return str(kod).zfill(basamak)


def totp_dogru(gizli, kod):
    simdi = time.time()
    return any(hmac.compare_digest(totp(gizli, simdi + k * 30), kod) for k in (-1, 0, 1))


def kati_json(metin):
    """JSON with repeated keys refused, as a strict service reads it."""
    def nesne(ciftler):
        d = {}
        for k, v in ciftler:
            if k in d:
                raise ValueError("yinelenen anahtar: " + k)
            d[k] = v
        return d
    return json.loads(metin, object_pairs_hook=nesne)


class Servis:
    def __init__(self, ayar):
        self.kilit = threading.Lock()
        tohum = bytes.fromhex(ayar.tohum) if ayar.tohum else secrets.token_bytes(32)
        self.anahtar = nacl.signing.SigningKey(tohum)
        self.etiket = sabit("etkinlestirme_etiketi")
        self.firma_id = ayar.firma_id
        self.firma = ayar.firma
        self.imza_zorunlu = ayar.imza_zorunlu
        self.kullanicilar = {}  # e-posta -> dict
        for i, tanim in enumerate(ayar.kullanici or ["a@b.c:pw"]):
            parca = tanim.split(":")
            eposta, parola = parca[0], parca[1]
            kip = parca[2] if len(parca) > 2 else "yok"
            gizli = parca[3] if len(parca) > 3 else base64.b32encode(secrets.token_bytes(10)).decode()
            self.kullanicilar[eposta] = {"id": "kullanici-%d" % (i + 1), "eposta": eposta, "parola": parola,
                                         "ad": "Deneme Kullanıcı %d" % (i + 1), "kip": kip, "gizli": gizli}
        self.mfa = {}         # ticket -> {"eposta", "kurulum": secret or None}
        self.erisim = {}      # access token -> e-posta
        self.yenileme = {}    # refresh token -> access token
        self.cihazlar = {}    # device id -> {"jeton", "eposta"}
        self.ozel = {}        # path or "*" -> {"durum", "govde", "gecikme", "kalan"}

    def acik_hex(self):
        return self.anahtar.verify_key.encode().hex()

    def imzala(self, belge):
        return base64.b64encode(self.anahtar.sign(belge.encode()).signature).decode()

    # ---- sign-in ------------------------------------------------------------------

    def basari(self, eposta):
        k = self.kullanicilar[eposta]
        baslik = b64url(json.dumps({"alg": "none", "typ": "JWT"}).encode())
        yuk = b64url(json.dumps({"id": k["id"], "eposta": eposta}).encode())
        erisim = "%s.%s.%s" % (baslik, yuk, b64url(secrets.token_bytes(16)))
        yenileme = secrets.token_hex(16)
        self.erisim[erisim] = eposta
        self.yenileme[yenileme] = erisim
        return {"status": "success", "accessToken": erisim, "refreshToken": yenileme}

    def giris(self, g, _b, kayit):
        eposta, parola = g.get("email"), g.get("password")
        if not isinstance(eposta, str) or not isinstance(parola, str):
            raise Hata(400, "email ve password gerekli")
        k = self.kullanicilar.get(eposta)
        kayit["eposta"] = eposta
        if not k or not hmac.compare_digest(k["parola"].encode(), parola.encode()):
            raise Hata(401, "E-posta veya şifre yanlış")
        if k["kip"] == "yok":
            return self.basari(eposta)
        bilet = secrets.token_hex(16)
        if k["kip"] == "kod":
            self.mfa[bilet] = {"eposta": eposta, "kurulum": None}
            return {"status": "needs_totp", "mfaTicket": bilet}
        self.mfa[bilet] = {"eposta": eposta, "kurulum": ""}
        return {"status": "needs_totp_setup", "mfaTicket": bilet}

    def totp_kur(self, g, _b, _kayit):
        m = self.mfa.get(g.get("mfaTicket"))
        if not m or m["kurulum"] is None:
            raise Hata(401, "Geçersiz doğrulama bileti")
        gizli = base64.b32encode(secrets.token_bytes(10)).decode()
        m["kurulum"] = gizli
        k = self.kullanicilar[m["eposta"]]
        adres = "otpauth://totp/Pelo%%20Vard:%s?secret=%s&issuer=Pelo%%20Vard" % (
            urllib.parse.quote(k["eposta"]), gizli)
        return {"secret": gizli, "otpauthUrl": adres}

    def totp_kod(self, g, _b, kayit):
        bilet, kod = g.get("mfaTicket"), g.get("code")
        m = self.mfa.get(bilet)
        kayit["kod"] = kod
        if not m or m["kurulum"] is not None:
            raise Hata(401, "Geçersiz doğrulama bileti")
        if not isinstance(kod, str) or not totp_dogru(self.kullanicilar[m["eposta"]]["gizli"], kod):
            raise Hata(401, "Doğrulama kodu yanlış")
        del self.mfa[bilet]
        return self.basari(m["eposta"])

    def totp_onay(self, g, _b, kayit):
        bilet, kod = g.get("mfaTicket"), g.get("code")
        m = self.mfa.get(bilet)
        kayit["kod"] = kod
        if not m or not m["kurulum"]:
            raise Hata(401, "Geçersiz doğrulama bileti")
        if not isinstance(kod, str) or not re.fullmatch(r"[0-9]{6}", kod) or not totp_dogru(m["kurulum"], kod):
            raise Hata(401, "Doğrulama kodu yanlış")
        k = self.kullanicilar[m["eposta"]]
        k["gizli"], k["kip"] = m["kurulum"], "kod"
        del self.mfa[bilet]
        return self.basari(m["eposta"])

    def yetkili(self, basliklar):
        yetki = basliklar.get("Authorization", "")
        if not yetki.startswith("Bearer ") or yetki[7:] not in self.erisim:
            raise Hata(401, "Oturum geçersiz")
        return yetki[7:]

    def etkinlestir(self, g, b, kayit):
        erisim = self.yetkili(b)
        k = self.kullanicilar[self.erisim[erisim]]
        ad, cihaz, numara = g.get("ad"), g.get("cihaz"), g.get("numara", "eksik")
        if not isinstance(ad, str) or not isinstance(cihaz, str) or not re.fullmatch(r"[0-9a-f]{64}", cihaz):
            raise Hata(400, "ad ve cihaz gerekli")
        if numara != None and (type(numara) is not int or not 0 <= numara < 2 ** 32):
            raise Hata(400, "numara geçersiz")
        if "imza" in g or "zaman" in g:
            zaman, imza = g.get("zaman"), g.get("imza")
            if type(zaman) is not int or not isinstance(imza, str):
                raise Hata(400, "zaman ve imza birlikte gelmeli")
            mesaj = "%s:%s:%s:%d" % (self.etiket, cihaz, k["id"], zaman)
            try:
                ham = base64.b64decode(imza, validate=True)
                if base64.b64encode(ham).decode() != imza or len(ham) != 64:
                    raise ValueError("kanonik değil")
                nacl.signing.VerifyKey(bytes.fromhex(cihaz)).verify(mesaj.encode(), ham)
            except (ValueError, nacl.exceptions.BadSignatureError, nacl.exceptions.ValueError):
                kayit["imza"] = "gecersiz"
                raise Hata(401, "Etkinleştirme imzası geçersiz")
            if abs(time.time() - zaman) > SAAT_PAYI:
                kayit["imza"] = "eski"
                raise Hata(401, "Etkinleştirme imzası eski")
            kayit["imza"] = "dogru"
        else:
            kayit["imza"] = "yok"
            if self.imza_zorunlu:
                raise Hata(401, "Etkinleştirme imzası gerekli")
        jeton = secrets.token_hex(24)
        self.cihazlar[cihaz] = {"jeton": jeton, "eposta": k["eposta"]}
        belge = json.dumps({"firmaId": self.firma_id, "firma": self.firma,
                            "kullanici": {"ad": k["ad"], "eposta": k["eposta"]}, "cihaz": cihaz},
                           ensure_ascii=False, separators=(",", ":"))
        return {"jeton": jeton, "belge": belge, "imza": self.imzala(belge)}

    def cikis(self, g, b, kayit):
        erisim = self.yetkili(b)
        yenileme = g.get("refreshToken")
        if self.yenileme.get(yenileme) != erisim:
            raise Hata(401, "Yenileme jetonu geçersiz")
        del self.yenileme[yenileme]
        del self.erisim[erisim]
        kayit["kapandi"] = True
        return {}

    def kayit_ol(self, g, _b, _kayit):
        if not isinstance(g.get("ad"), str) or not isinstance(g.get("eposta"), str):
            raise Hata(400, "ad ve eposta gerekli")
        return {}

    # ---- device calls ----------------------------------------------------------------

    def cihaz(self, b, kayit):
        cihaz, jeton = b.get("X-Vard-Cihaz"), b.get("X-Vard-Jeton")
        c = self.cihazlar.get(cihaz)
        if not c or not hmac.compare_digest(c["jeton"].encode(), (jeton or "").encode()):
            kayit["cihaz"] = "gecersiz"
            raise Hata(401, "Cihaz doğrulanamadı")
        kayit["cihaz"] = "dogru"
        return cihaz, self.kullanicilar[c["eposta"]]

    def bilet(self, g, b, kayit):
        cihaz, k = self.cihaz(b, kayit)
        numara = g.get("numara")
        if type(numara) is not int or not 0 <= numara < 2 ** 32:
            raise Hata(400, "numara geçersiz")
        simdi = int(time.time())
        belge = json.dumps({"tur": "bilet", "firmaId": self.firma_id, "firma": self.firma,
                            "kullanici": {"ad": k["ad"], "eposta": k["eposta"]}, "bakan": cihaz,
                            "hedef": numara, "verildi": iso(simdi), "gecerli": iso(simdi + BILET_SURESI)},
                           ensure_ascii=False, separators=(",", ":"))
        return {"belge": belge, "imza": self.imzala(belge)}


YOLLAR = {
    ("POST", "/auth/login"): Servis.giris,
    ("POST", "/auth/totp/setup"): Servis.totp_kur,
    ("POST", "/auth/totp"): Servis.totp_kod,
    ("POST", "/auth/totp/confirm"): Servis.totp_onay,
    ("POST", "/auth/logout"): Servis.cikis,
    ("POST", "/vard/etkinlestir"): Servis.etkinlestir,
    ("POST", "/vard/kayit"): Servis.kayit_ol,
    ("POST", "/vard/bilet"): Servis.bilet,
}


def isleyici(servis):
    class Isleyici(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def gunluk(self, kayit):
            with servis.kilit:
                sys.stdout.write(json.dumps(kayit, ensure_ascii=False) + "\n")
                sys.stdout.flush()

        def yanitla(self, durum, govde, basliklar=()):
            veri = govde.encode() if isinstance(govde, str) else govde
            self.send_response(durum)
            for ad, deger in basliklar:
                self.send_header(ad, deger)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(veri)))
            self.end_headers()
            self.wfile.write(veri)

        def do_GET(self):
            self.isle()

        def do_POST(self):
            self.isle()

        def do_PUT(self):
            self.isle()

        def do_DELETE(self):
            self.isle()

        def isle(self):
            uzunluk = int(self.headers.get("Content-Length") or 0)
            ham = self.rfile.read(uzunluk) if uzunluk else b""
            adres = urllib.parse.urlsplit(self.path)
            kayit = {"olay": "istek", "yontem": self.command, "yol": adres.path,
                     "basliklar": {k: v for k, v in self.headers.items()
                                   if k.lower().startswith("x-vard-") or k.lower() in ("authorization", "content-type", "host")}}
            try:
                kayit["govde"] = kati_json(ham.decode()) if ham else None
            except ValueError:
                kayit["govde_ham"] = ham.decode(errors="replace")

            if adres.path.startswith("/_cift/"):
                return self.denetim(adres, kayit)

            with servis.kilit:
                ozel = servis.ozel.get(adres.path) or servis.ozel.get("*")
                if ozel and ozel.get("kalan") is not None:
                    ozel["kalan"] -= 1
                    if ozel["kalan"] <= 0:
                        servis.ozel = {k: v for k, v in servis.ozel.items() if v is not ozel}
            if ozel:
                kayit["ozel"] = True
                if ozel.get("gecikme"):
                    self.gunluk(dict(kayit, olay="bekliyor"))
                    time.sleep(ozel["gecikme"])
                if "durum" in ozel:
                    kayit["durum"] = ozel["durum"]
                    self.gunluk(kayit)
                    return self.yanitla(ozel["durum"], ozel.get("govde", ""))

            if not adres.path.startswith(ONEK):
                return self.hata(kayit, 404, "bulunamadı")
            islem = YOLLAR.get((self.command, adres.path[len(ONEK):]))
            if not islem:
                return self.hata(kayit, 404, "bulunamadı")
            if "govde" not in kayit or not isinstance(kayit["govde"], dict):
                return self.hata(kayit, 400, "gövde bir JSON nesnesi olmalı")
            if self.headers.get("Content-Type") != "application/json":
                return self.hata(kayit, 415, "Content-Type application/json olmalı")
            try:
                with servis.kilit:
                    yanit = islem(servis, kayit["govde"], self.headers, kayit)
            except Hata as h:
                return self.hata(kayit, h.durum, h.mesaj)
            kayit["durum"] = 200
            self.gunluk(kayit)
            self.yanitla(200, json.dumps(yanit, ensure_ascii=False))

        def hata(self, kayit, durum, mesaj):
            kayit["durum"] = durum
            self.gunluk(kayit)
            self.yanitla(durum, json.dumps({"message": mesaj}, ensure_ascii=False))

        def denetim(self, adres, kayit):
            """Test control: /_cift/ayar sets answers, /_cift/imzala signs a text,
            /_cift/yonlendir redirects."""
            kayit["olay"] = "denetim"
            g = kayit.get("govde")
            if adres.path == "/_cift/ayar" and isinstance(g, dict):
                with servis.kilit:
                    if g.get("temizle"):
                        servis.ozel = {}
                    else:
                        servis.ozel[g.get("yol", "*")] = g
                self.gunluk(kayit)
                return self.yanitla(200, "{}")
            if adres.path == "/_cift/imzala" and isinstance(g, dict) and isinstance(g.get("belge"), str):
                self.gunluk(kayit)
                return self.yanitla(200, json.dumps({"imza": servis.imzala(g["belge"])}))
            if adres.path == "/_cift/yonlendir":
                q = urllib.parse.parse_qs(adres.query)
                kod = int(q.get("kod", ["302"])[0])
                self.gunluk(kayit)
                return self.yanitla(kod, "", [("Location", q["hedef"][0])])
            return self.hata(kayit, 404, "bilinmeyen denetim")

    return Isleyici


# ---- Self-update: the signed version record and the image ----------------------------
# GET routes without a body, so they are served beside the JSON routes above. The test
# sets what they serve with POST /_cift/guncelleme (a JSON object merged into GUNCELLEME):
#   "belge", "imza"  the version record's text and signature, served as {"belge", "imza"};
#   "ham"            a reply text served in place of that object;
#   "goruntu"        path of the image file served by the download route;
#   "kes": [n, k]    the next k image bodies stop after n bytes (the connection closes);
#   "boz": k         the next k image bodies have one byte changed in the middle;
#   "fazla": n       every image body goes on for n bytes more than the file;
#   "yavas": s       a pause of s seconds before every piece of "parca" bytes (65536);
#   "sonra": {...}   merged in once the next image body has been sent (a new release).
# Every request is logged with what was sent ("gonderilen", "kesildi").

import socket  # noqa: E402 -- only the update routes close connections themselves

GUNCELLEME = {"parca": 65536}


def guncelleme_surum(_servis, ayar, kayit):
    if "ham" in ayar:
        return 200, ayar["ham"].encode()
    kayit["belge"] = ayar.get("belge")
    return 200, json.dumps({"belge": ayar.get("belge", ""), "imza": ayar.get("imza", "")},
                           ensure_ascii=False).encode()


def guncelleme_indir(servis, ayar, kayit):
    with open(ayar["goruntu"], "rb") as f:
        veri = f.read()
    with servis.kilit:
        kes, boz = GUNCELLEME.get("kes"), GUNCELLEME.get("boz", 0)
        if kes and kes[1] > 0:
            GUNCELLEME["kes"] = [kes[0], kes[1] - 1]
        else:
            kes = None
        if boz > 0:
            GUNCELLEME["boz"] = boz - 1
    if boz > 0 and veri:
        orta = len(veri) // 2
        veri = veri[:orta] + bytes([veri[orta] ^ 0xFF]) + veri[orta + 1:]
        kayit["bozuldu"] = True
    veri += b"\0" * ayar.get("fazla", 0)
    return 200, (veri, kes[0] if kes else None)


GUNCELLEME_YOLLARI = {
    ("GET", "/vard/surum/mac"): guncelleme_surum,
    ("GET", "/vard/indir/mac"): guncelleme_indir,
}


_temel_isleyici = isleyici


def isleyici(servis):  # noqa: F811 -- the update routes wrap the handler above
    Temel = _temel_isleyici(servis)

    class GuncellemeIsleyici(Temel):
        def isle(self):
            adres = urllib.parse.urlsplit(self.path)
            if adres.path == "/_cift/guncelleme" and self.command == "POST":
                uzunluk = int(self.headers.get("Content-Length") or 0)
                g = kati_json(self.rfile.read(uzunluk).decode())
                with servis.kilit:
                    GUNCELLEME.update(g)
                self.gunluk({"olay": "denetim", "yol": adres.path, "govde": g})
                return self.yanitla(200, "{}")
            islem = GUNCELLEME_YOLLARI.get((self.command, adres.path[len(ONEK):])) \
                if adres.path.startswith(ONEK) else None
            with servis.kilit:
                ozel = servis.ozel.get(adres.path) or servis.ozel.get("*")
                ayar = dict(GUNCELLEME)
            if not islem or ozel:
                return super().isle()
            kayit = {"olay": "istek", "yontem": self.command, "yol": adres.path}
            durum, govde = islem(servis, ayar, kayit)
            kesim = None
            if isinstance(govde, tuple):
                govde, kesim = govde
            kayit["durum"] = durum
            self.send_response(durum)
            self.send_header("Content-Type", "application/octet-stream" if kesim is not None or
                             adres.path.endswith("indir/mac") else "application/json")
            self.send_header("Content-Length", str(len(govde)))
            self.end_headers()
            gonderilecek = govde if kesim is None else govde[:kesim]
            gonderilen = 0
            try:
                while gonderilen < len(gonderilecek):
                    if ayar.get("yavas"):
                        time.sleep(ayar["yavas"])
                    parca = gonderilecek[gonderilen:gonderilen + ayar["parca"]]
                    self.wfile.write(parca)
                    self.wfile.flush()
                    gonderilen += len(parca)
            except OSError:
                kayit["koptu"] = True
            kayit["gonderilen"] = gonderilen
            kayit["kesildi"] = kesim is not None
            if kesim is not None:
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            if adres.path.endswith("indir/mac") and not kayit["kesildi"]:
                with servis.kilit:
                    sonra = GUNCELLEME.pop("sonra", None)
                    if sonra:
                        GUNCELLEME.update(sonra)
                        kayit["sonra"] = True
            self.gunluk(kayit)

    return GuncellemeIsleyici


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--adres", default="127.0.0.1:0")
    p.add_argument("--sertifika", help="PEM certificate: serve HTTPS")
    p.add_argument("--anahtar", help="PEM private key of the certificate")
    p.add_argument("--tohum", help="64 hex digits: the ticket signing key's seed")
    p.add_argument("--kullanici", action="append", help="e-posta:parola[:yok|kod|kurulum[:BASE32]]")
    p.add_argument("--firma-id", default="firma-1")
    p.add_argument("--firma", default="Deneme A.Ş.")
    p.add_argument("--imza-zorunlu", action="store_true", help="refuse unsigned activations")
    ayar = p.parse_args()

    servis = Servis(ayar)
    ip, port = ayar.adres.rsplit(":", 1)
    sunucu = ThreadingHTTPServer((ip, int(port)), isleyici(servis))
    sunucu.daemon_threads = True
    sema = "http"
    if ayar.sertifika:
        baglam = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        baglam.load_cert_chain(ayar.sertifika, ayar.anahtar)
        sunucu.socket = baglam.wrap_socket(sunucu.socket, server_side=True)
        sema = "https"
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    adres = "%s://%s:%d" % (sema, ip, sunucu.server_address[1])
    sys.stdout.write(json.dumps({"olay": "dinliyor", "adres": adres, "api": adres + ONEK,
                                 "anahtar": servis.acik_hex(),
                                 "kullanicilar": [{"eposta": k["eposta"], "kip": k["kip"], "gizli": k["gizli"]}
                                                  for k in servis.kullanicilar.values()]},
                                ensure_ascii=False) + "\n")
    sys.stdout.flush()
    sunucu.serve_forever()


if __name__ == "__main__":
    main()
