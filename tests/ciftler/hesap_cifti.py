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


# ---- the company address book and aliases ----------------------------------------------
# The service keeps only what the clients send: sealed blobs, ids and key versions. It
# never opens a blob (it has no key), and refuses what a real service would: a blob
# sealed under another key version than its place needs, a bulk chunk above 500 rows, a
# vault change from a stale version or one that leaves items under the old key.

TOPLU_SINIR = 500


class DefterDeposu:
    def __init__(self, dosya=None):
        self.dosya = dosya
        d = {}
        if dosya and os.path.exists(dosya):
            with open(dosya, encoding="utf-8") as f:
                d = json.load(f)
        self.kasa = d.get("kasa")
        self.yonetebilir = d.get("kasaYonetebilir", True)
        self.gruplar = d.get("gruplar", [])
        self.kayitlar = d.get("kayitlar", [])
        self.kisiler = d.get("kisiler", [])
        self.mdm = d.get("mdm", [])
        self.adlar = d.get("adlar", {})

    def yaz(self):
        """The whole state into the file the tests read, replaced atomically."""
        if not self.dosya:
            return
        gecici = self.dosya + ".yeni"
        with open(gecici, "w", encoding="utf-8") as f:
            json.dump({"kasa": self.kasa, "kasaYonetebilir": self.yonetebilir, "gruplar": self.gruplar,
                       "kayitlar": self.kayitlar, "kisiler": self.kisiler, "mdm": self.mdm,
                       "adlar": self.adlar}, f, ensure_ascii=False)
        os.replace(gecici, self.dosya)

    def grup(self, gid):
        return next((x for x in self.gruplar if x["id"] == gid), None)

    def firma_surumu(self):
        if self.kasa is None:
            raise Hata(409, "Adres defteri kasası kurulmadı")
        return self.kasa["keyVersion"]

    def gereken_surum(self, gid):
        """The key version that must have sealed a blob placed under `gid`."""
        if gid is None:
            return self.firma_surumu()
        g = self.grup(gid)
        if g is None:
            raise Hata(404, "Şube bulunamadı")
        return g["keyVersion"] if g.get("ozel") else self.firma_surumu()

    def ozel_mi(self, gid):
        g = self.grup(gid) if gid is not None else None
        return bool(g and g.get("ozel"))


def depo(servis):
    if not hasattr(servis, "defter"):
        servis.defter = DefterDeposu()
    return servis.defter


def metin_mi(x):
    return isinstance(x, str)


def tamsayi_mi(x):
    return type(x) is int


def surum_denetle(gelen, gereken):
    if not tamsayi_mi(gelen):
        raise Hata(400, "keyVersion gerekli")
    if gelen != gereken:
        raise Hata(409, "Anahtar sürümü uymuyor (%s, beklenen %s)" % (gelen, gereken))


def kasa_basligi(g):
    if not metin_mi(g.get("salt")) or not metin_mi(g.get("wrappedKey")) or not isinstance(g.get("kdf"), dict):
        raise Hata(400, "salt, kdf ve wrappedKey gerekli")
    return {"salt": g["salt"], "kdf": g["kdf"], "wrappedKey": g["wrappedKey"]}


def yeniden_muhurler(liste, beklenen, ne):
    """A re-keying must bring every item sealed under the old key, each exactly once."""
    if not isinstance(liste, list) or not all(isinstance(x, dict) and set(x) == {"id", "blob"}
                                              and metin_mi(x["id"]) and metin_mi(x["blob"]) for x in liste):
        raise Hata(400, ne + " {id, blob} listesi olmalı")
    ids = [x["id"] for x in liste]
    if len(set(ids)) != len(ids) or set(ids) != set(beklenen):
        raise Hata(409, "Yeniden şifrelenmemiş ya da fazladan " + ne + " var")
    return {x["id"]: x["blob"] for x in liste}


def defter_al(servis, _g, b, kayit):
    servis.cihaz(b, kayit)
    d = depo(servis)
    return {"kasa": d.kasa, "kasaYonetebilir": d.yonetebilir, "gruplar": d.gruplar, "kayitlar": d.kayitlar}


def defter_kisiler(servis, _g, b, kayit):
    _, k = servis.cihaz(b, kayit)
    return [{"id": x.get("id", ""), "name": x.get("name", ""), "ben": x.get("eposta") == k["eposta"]}
            for x in depo(servis).kisiler]


def defter_mdm(servis, _g, b, kayit):
    servis.cihaz(b, kayit)
    return depo(servis).mdm


def defter_kayit(servis, g, b, kayit):
    servis.cihaz(b, kayit)
    d = depo(servis)
    gid = g.get("groupId")
    if not (gid is None or metin_mi(gid)) or not metin_mi(g.get("blob")):
        raise Hata(400, "groupId ve blob gerekli")
    surum_denetle(g.get("keyVersion"), d.gereken_surum(gid))
    if "id" in g:
        k = next((x for x in d.kayitlar if x["id"] == g["id"]), None)
        if k is None:
            raise Hata(404, "Kayıt bulunamadı")
        k["groupId"], k["blob"] = gid, g["blob"]
    else:
        k = {"id": "k-" + secrets.token_hex(4), "groupId": gid, "blob": g["blob"]}
        d.kayitlar.append(k)
    d.yaz()
    return {"id": k["id"]}


def defter_grup(servis, g, b, kayit):
    servis.cihaz(b, kayit)
    d = depo(servis)
    if not metin_mi(g.get("blob")):
        raise Hata(400, "blob gerekli")
    if "ozel" in g:
        o = g["ozel"]
        if not isinstance(o, dict) or not isinstance(o.get("kisiler"), list) or "id" in g:
            raise Hata(400, "ozel geçersiz")
        surum_denetle(g.get("keyVersion"), 1)
        yeni = {"id": "g-" + secrets.token_hex(4), "blob": g["blob"], "keyVersion": 1,
                "ozel": dict(kasa_basligi(o), sahip=True, kisiler=o["kisiler"])}
        d.gruplar.append(yeni)
    elif "id" in g:
        yeni = d.grup(g["id"])
        if yeni is None:
            raise Hata(404, "Şube bulunamadı")
        surum_denetle(g.get("keyVersion"), d.gereken_surum(g["id"]))
        yeni["blob"] = g["blob"]
    else:
        surum_denetle(g.get("keyVersion"), d.firma_surumu())
        yeni = {"id": "g-" + secrets.token_hex(4), "blob": g["blob"], "keyVersion": d.firma_surumu(), "ozel": None}
        d.gruplar.append(yeni)
    d.yaz()
    return {"id": yeni["id"]}


def defter_meta(servis, g, b, kayit):
    servis.cihaz(b, kayit)
    d = depo(servis)
    if not metin_mi(g.get("metaBlob")):
        raise Hata(400, "metaBlob gerekli")
    surum_denetle(g.get("keyVersion"), d.firma_surumu())
    d.kasa["metaBlob"] = g["metaBlob"]
    d.yaz()
    return {}


def defter_kayitlar(servis, g, b, kayit):
    servis.cihaz(b, kayit)
    d = depo(servis)
    satirlar = g.get("kayitlar")
    if not isinstance(satirlar, list):
        raise Hata(400, "kayitlar gerekli")
    # The log keeps each row's branch, not its blob: a chunk's line must stay far below
    # what a test's pipe holds while the test waits for the request to finish.
    kayit["govde"] = dict(g, kayitlar=[x.get("groupId") if isinstance(x, dict) else x for x in satirlar])
    if len(satirlar) > TOPLU_SINIR:
        raise Hata(413, "Bir istekte en çok %d kayıt gönderilebilir" % TOPLU_SINIR)
    for x in satirlar:  # all or nothing
        if not isinstance(x, dict) or not (x.get("groupId") is None or metin_mi(x.get("groupId"))) \
                or not metin_mi(x.get("blob")):
            raise Hata(400, "kayitlar {groupId, blob} listesi olmalı")
        surum_denetle(g.get("keyVersion"), d.gereken_surum(x.get("groupId")))
    for x in satirlar:
        d.kayitlar.append({"id": "k-" + secrets.token_hex(4), "groupId": x.get("groupId"), "blob": x["blob"]})
    d.yaz()
    return {"eklenen": len(satirlar)}


def defter_kayit_sil(servis, _g, b, kayit, kid):
    servis.cihaz(b, kayit)
    d = depo(servis)
    kayit["id"] = kid
    if not any(x["id"] == kid for x in d.kayitlar):
        raise Hata(404, "Kayıt bulunamadı")
    d.kayitlar = [x for x in d.kayitlar if x["id"] != kid]
    d.yaz()
    return {}


def defter_grup_sil(servis, _g, b, kayit, gid):
    servis.cihaz(b, kayit)
    d = depo(servis)
    kayit["id"] = gid
    g = d.grup(gid)
    if g is None:
        raise Hata(404, "Şube bulunamadı")
    d.gruplar = [x for x in d.gruplar if x["id"] != gid]
    if g.get("ozel"):
        # A private branch's entries are sealed with its own key: they go with it.
        d.kayitlar = [x for x in d.kayitlar if x.get("groupId") != gid]
    else:
        # A shared branch's entries stay, without a branch ("Şubesiz").
        for x in d.kayitlar:
            if x.get("groupId") == gid:
                x.pop("groupId", None)
    d.yaz()
    return {}


def defter_kasa(servis, g, b, kayit):
    servis.cihaz(b, kayit)
    d = depo(servis)
    if not d.yonetebilir:
        raise Hata(403, "Kasayı yalnız yöneticiler değiştirebilir")
    baslik = kasa_basligi(g)
    if not metin_mi(g.get("metaBlob")):
        raise Hata(400, "metaBlob gerekli")
    if d.kasa is None:
        if "oncekiSurum" in g or g.get("gruplar") or g.get("kayitlar"):
            raise Hata(409, "Kasa henüz kurulmadı")
        d.kasa = dict(baslik, keyVersion=1, metaBlob=g["metaBlob"])
        d.yaz()
        return {"keyVersion": 1}
    if not tamsayi_mi(g.get("oncekiSurum")) or g["oncekiSurum"] != d.kasa["keyVersion"]:
        raise Hata(409, "Kasa bu arada değişti; defteri yeniden yükleyin")
    ortak = yeniden_muhurler(g.get("gruplar"), [x["id"] for x in d.gruplar if not x.get("ozel")], "şube")
    kayitlar = yeniden_muhurler(g.get("kayitlar"),
                                [x["id"] for x in d.kayitlar if not d.ozel_mi(x.get("groupId"))], "kayıt")
    yeni = d.kasa["keyVersion"] + 1
    for x in d.gruplar:
        if x["id"] in ortak:
            x["blob"], x["keyVersion"] = ortak[x["id"]], yeni
    for x in d.kayitlar:
        if x["id"] in kayitlar:
            x["blob"] = kayitlar[x["id"]]
    d.kasa = dict(baslik, keyVersion=yeni, metaBlob=g["metaBlob"])
    d.yaz()
    return {"keyVersion": yeni}


def defter_grup_kasa(servis, g, b, kayit, gid):
    servis.cihaz(b, kayit)
    d = depo(servis)
    kayit["id"] = gid
    grup = d.grup(gid)
    if grup is None:
        raise Hata(404, "Şube bulunamadı")
    baslik = kasa_basligi(g)
    if not metin_mi(g.get("blob")) or not isinstance(g.get("kisiler"), list):
        raise Hata(400, "blob ve kisiler gerekli")
    eski = d.gereken_surum(gid)
    if not tamsayi_mi(g.get("oncekiSurum")) or g["oncekiSurum"] != eski:
        raise Hata(409, "Şube bu arada değişti; defteri yeniden yükleyin")
    kayitlar = yeniden_muhurler(g.get("kayitlar"), [x["id"] for x in d.kayitlar if x.get("groupId") == gid], "kayıt")
    yeni = eski + 1
    for x in d.kayitlar:
        if x["id"] in kayitlar:
            x["blob"] = kayitlar[x["id"]]
    grup.update(blob=g["blob"], keyVersion=yeni, ozel=dict(baslik, sahip=True, kisiler=g["kisiler"]))
    d.yaz()
    return {"keyVersion": yeni}


def ad_ver(servis, g, b, kayit):
    cihaz, _ = servis.cihaz(b, kayit)
    d = depo(servis)
    ad, numara = g.get("ad"), g.get("numara")
    if not metin_mi(ad) or not ad or not tamsayi_mi(numara) or not 0 <= numara < 2 ** 32:
        raise Hata(400, "ad ve numara gerekli")
    kayitli = ad.lower() if "@" in ad else "%s@%s" % (ad.lower(), servis.firma_id)
    d.adlar[kayitli] = {"numara": numara, "acik": cihaz}
    d.yaz()
    return {"ad": kayitli}


def ad_sil(servis, _g, b, kayit):
    cihaz, _ = servis.cihaz(b, kayit)
    d = depo(servis)
    d.adlar = {k: v for k, v in d.adlar.items() if v.get("acik") != cihaz}
    d.yaz()
    return {}


def ad_coz(servis, _g, _b, kayit, ad):
    """Anyone may resolve an alias; the reply is stored as the fixture gave it."""
    kayit["ad"] = ad
    yanit = depo(servis).adlar.get(ad)
    if yanit is None:
        raise Hata(404, "Takma ad bulunamadı")
    return yanit


YOLLAR.update({
    ("GET", "/vard/defter"): defter_al,
    ("GET", "/vard/defter/kisiler"): defter_kisiler,
    ("GET", "/vard/mdm"): defter_mdm,
    ("POST", "/vard/defter/kayit"): defter_kayit,
    ("POST", "/vard/defter/grup"): defter_grup,
    ("PUT", "/vard/defter/meta"): defter_meta,
    ("POST", "/vard/defter/kayitlar"): defter_kayitlar,
    ("PUT", "/vard/defter/kasa"): defter_kasa,
    ("POST", "/vard/ad"): ad_ver,
    ("DELETE", "/vard/ad"): ad_sil,
})

# Routes with one id (percent-encoded) as a path segment.
PARCALI_YOLLAR = [
    ("GET", re.compile(r"/vard/ad/([^/]+)"), ad_coz),
    ("DELETE", re.compile(r"/vard/defter/kayit/([^/]+)"), defter_kayit_sil),
    ("DELETE", re.compile(r"/vard/defter/grup/([^/]+)"), defter_grup_sil),
    ("PUT", re.compile(r"/vard/defter/grup/([^/]+)/kasa"), defter_grup_kasa),
]


def parcali_yol(yontem, yol):
    for y, desen, islem in PARCALI_YOLLAR:
        m = desen.fullmatch(yol)
        if y == yontem and m:
            try:
                parca = urllib.parse.unquote(m.group(1), errors="strict")
            except UnicodeDecodeError:
                return lambda *_: (_ for _ in ()).throw(Hata(400, "yol UTF-8 değil"))
            return lambda servis, g, b, kayit: islem(servis, g, b, kayit, parca)
    return None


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
                islem = parcali_yol(self.command, adres.path[len(ONEK):])
            if not islem:
                return self.hata(kayit, 404, "bulunamadı")
            if not ham and self.command in ("GET", "DELETE"):
                kayit["govde"] = {}  # reads and deletes carry no body
            if "govde" not in kayit or not isinstance(kayit["govde"], dict):
                return self.hata(kayit, 400, "gövde bir JSON nesnesi olmalı")
            if ham and self.headers.get("Content-Type") != "application/json":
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



# ---- social sign-in, personal identity, account link, sharing ----------------------
# Routes added as a block of their own. POSTs with a JSON object body go through the
# table above; the ones with path parameters, without a body or answering with a
# redirect are served by a subclass of the handler that passes everything else on.

UZAK_BAG_ETIKETI = sabit("uzak_bag_etiketi")
DOGRULAYICI = re.compile(r"[A-Za-z0-9._~-]{43,128}")
MEYDAN_SURESI = 300


def ek_durum(servis):
    if not hasattr(servis, "sosyal_kodlar"):
        servis.sosyal_kodlar = {}   # code -> {"cc", "eposta"}
        servis.bilgisayarlar = {}   # number -> {"cihaz", "eposta", "ad", "uzak"}
        servis.meydanlar = {}       # challenge -> {"numara", "eposta", "zaman"}
        servis.baglar = {}          # linked computer's key -> {"jeton", "numara"}
        servis.paylasimlar = {}     # share id -> record
    return servis


def s256(dogrulayici):
    return b64url(hashlib.sha256(dogrulayici.encode()).digest())


def sosyal_baslat(servis, saglayici, sorgu, kayit):
    """The provider flow, reduced to its end: the browser goes straight back to the
    program's listener with a one-time code bound to the challenge it brought."""
    koken = sorgu.get("koken", [""])[0]
    cc = sorgu.get("cc", [""])[0]
    m = re.fullmatch(r"uygulama:([0-9]{1,5})", koken)
    kayit["koken"], kayit["cc"] = koken, cc
    if not m or not re.fullmatch(r"[A-Za-z0-9_-]{43}", cc):
        raise Hata(400, "koken ve cc (S256) gerekli")
    donus = "http://127.0.0.1:%s/pelovard-giris?" % m.group(1)
    if saglayici == "hatali":
        return ("yonlendir", donus + "hata=" + urllib.parse.quote_plus("Sağlayıcı girişi reddetti"))
    kod = secrets.token_urlsafe(24)
    eposta = next(iter(servis.kullanicilar))
    servis.sosyal_kodlar[kod] = {"cc": cc, "eposta": eposta}
    kayit["kod"] = kod
    return ("yonlendir", donus + "kod=" + kod)


def sosyal_takas(servis, g, _b, kayit):
    kod, dogrulayici = g.get("kod"), g.get("dogrulayici")
    kayit["kod"] = kod
    # A code is good for one attempt, right or wrong.
    k = ek_durum(servis).sosyal_kodlar.pop(kod, None) if isinstance(kod, str) else None
    if not k:
        raise Hata(400, "Giriş kodu geçersiz")
    if not isinstance(dogrulayici, str) or not DOGRULAYICI.fullmatch(dogrulayici) \
            or not hmac.compare_digest(s256(dogrulayici), k["cc"]):
        kayit["pkce"] = "yanlis"
        raise Hata(400, "Giriş doğrulanamadı (PKCE)")
    kayit["pkce"] = "dogru"
    kullanici = servis.kullanicilar[k["eposta"]]
    if kullanici["kip"] == "yok":
        return servis.basari(k["eposta"])
    bilet = secrets.token_hex(16)
    servis.mfa[bilet] = {"eposta": k["eposta"], "kurulum": None}
    return {"status": "needs_totp", "mfaTicket": bilet}


def kimlikli_cihaz(servis, b, kayit):
    """A signed-in device, or a linked computer by its link token: (device id, owner's
    e-mail)."""
    cihaz, jeton = b.get("X-Vard-Cihaz"), b.get("X-Vard-Jeton") or ""
    c = servis.cihazlar.get(cihaz)
    if c and hmac.compare_digest(c["jeton"].encode(), jeton.encode()):
        kayit["cihaz"] = "dogru"
        return cihaz, c["eposta"]
    bag = ek_durum(servis).baglar.get(cihaz)
    if bag and hmac.compare_digest(bag["jeton"].encode(), jeton.encode()):
        kayit["cihaz"] = "bag"
        return cihaz, servis.bilgisayarlar[bag["numara"]]["eposta"]
    kayit["cihaz"] = "gecersiz"
    raise Hata(401, "Cihaz doğrulanamadı")


def etkinlestir_ve_kaydet(servis, g, b, kayit):
    yanit = Servis.etkinlestir(servis, g, b, kayit)
    numara = g.get("numara")
    if type(numara) is int:
        c = servis.cihazlar[g["cihaz"]]
        ek_durum(servis).bilgisayarlar[numara] = {"cihaz": g["cihaz"], "eposta": c["eposta"], "ad": g["ad"],
                                                  "uzak": False}
    return yanit


def paylasim_etkin(p):
    return not p.get("kaldirildi") and (p["bitis_s"] is None or time.time() < p["bitis_s"])


def bilet_kisisel(servis, g, b, kayit):
    """Personal tickets for the owner of a computer and for people it is shared with;
    every other request gets the company ticket."""
    cihaz, k = servis.cihaz(b, kayit)
    numara = g.get("numara")
    pc = ek_durum(servis).bilgisayarlar.get(numara)
    if pc is None:
        return Servis.bilet(servis, g, b, kayit)
    ek = {}
    if pc["eposta"] == k["eposta"]:
        ek = {"izin": "tam"}
    else:
        pay = [p for p in servis.paylasimlar.values()
               if p["numara"] == numara and p["eposta"] == k["eposta"] and paylasim_etkin(p)]
        if not pay:
            return Servis.bilet(servis, g, b, kayit)
        p = pay[-1]
        ek = {"paylasimId": p["id"], "paylasan": servis.kullanicilar[pc["eposta"]]["ad"], "izin": p["izin"],
              "sor": p["sor"]}
    simdi = int(time.time())
    belge = dict({"tur": "kisisel2", "firmaId": servis.firma_id, "firma": servis.firma,
                  "kullanici": {"ad": k["ad"], "eposta": k["eposta"]}, "bakan": cihaz, "hedef": numara,
                  "verildi": iso(simdi), "gecerli": iso(simdi + BILET_SURESI), "hedefAcik": pc["cihaz"]}, **ek)
    metin = json.dumps(belge, ensure_ascii=False, separators=(",", ":"))
    kayit["tur"] = "kisisel2"
    return {"belge": metin, "imza": servis.imzala(metin)}


def kisisel_gecerli(servis, g, b, kayit):
    cihaz, _ = kimlikli_cihaz(servis, b, kayit)
    pid, bakan = g.get("paylasimId"), g.get("bakan")
    if not isinstance(bakan, str) or not re.fullmatch(r"[0-9a-f]{64}", bakan) or \
            not (pid is None or isinstance(pid, str)):
        raise Hata(400, "paylasimId ve bakan gerekli")
    if pid is None:
        gecerli = True
    else:
        p = servis.paylasimlar.get(pid)
        pc = servis.bilgisayarlar.get(p["numara"]) if p else None
        gecerli = bool(p and pc and pc["cihaz"] == cihaz and paylasim_etkin(p))
    kayit["gecerli"] = gecerli
    return {"gecerli": gecerli}


def uzak_baslat(servis, g, b, kayit):
    _, k = servis.cihaz(b, kayit)
    numara = g.get("numara")
    if type(numara) is not int or not 0 <= numara < 2 ** 32:
        raise Hata(400, "numara geçersiz")
    meydan = secrets.token_urlsafe(24)
    ek_durum(servis).meydanlar[meydan] = {"numara": numara, "eposta": k["eposta"], "zaman": time.time()}
    return {"meydan": meydan, "firmaId": servis.firma_id, "sahip": k["ad"]}


def uzak_bagla(servis, g, b, kayit):
    _, k = servis.cihaz(b, kayit)
    numara, ad, meydan, host, imza = (g.get(a) for a in ("numara", "ad", "meydan", "hostAcik", "imza"))
    if type(numara) is not int or not isinstance(ad, str) or not isinstance(meydan, str) \
            or not isinstance(host, str) or not re.fullmatch(r"[0-9a-f]{64}", host) or not isinstance(imza, str):
        raise Hata(400, "numara, ad, meydan, hostAcik ve imza gerekli")
    m = ek_durum(servis).meydanlar.pop(meydan, None)
    if not m or m["numara"] != numara or m["eposta"] != k["eposta"] or time.time() - m["zaman"] > MEYDAN_SURESI:
        raise Hata(400, "Meydan okuma geçersiz")
    try:
        ham = base64.b64decode(imza, validate=True)
        if base64.b64encode(ham).decode() != imza or len(ham) != 64:
            raise ValueError("kanonik değil")
        nacl.signing.VerifyKey(bytes.fromhex(host)).verify((UZAK_BAG_ETIKETI + meydan + ":" + host).encode(), ham)
    except (ValueError, nacl.exceptions.BadSignatureError, nacl.exceptions.ValueError):
        kayit["imza"] = "gecersiz"
        raise Hata(401, "Bilgisayarın imzası geçersiz")
    kayit["imza"] = "dogru"
    jeton = secrets.token_hex(24)
    servis.baglar[host] = {"jeton": jeton, "numara": numara}
    servis.bilgisayarlar[numara] = {"cihaz": host, "eposta": k["eposta"], "ad": ad, "uzak": True}
    return {"jeton": jeton}


def uzak_bag_dustu(servis, _g, b, kayit):
    cihaz, _ = kimlikli_cihaz(servis, b, kayit)
    bag = servis.baglar.pop(cihaz, None)
    if bag:
        for p in servis.paylasimlar.values():
            if p["numara"] == bag["numara"]:
                p["kaldirildi"] = True
        servis.bilgisayarlar.pop(bag["numara"], None)
    kayit["dustu"] = bool(bag)
    return {}


def sahibi_mi(servis, numara, eposta):
    pc = ek_durum(servis).bilgisayarlar.get(numara)
    if not pc or pc["eposta"] != eposta:
        raise Hata(403, "Bu bilgisayar hesabınızda değil")
    return pc


def paylas(servis, g, b, kayit):
    _, k = servis.cihaz(b, kayit)
    numara, eposta, izin, sor, sure = (g.get(a, "eksik") for a in ("numara", "eposta", "izin", "sor", "sure"))
    if type(numara) is not int or not isinstance(eposta, str) or not eposta or eposta != eposta.strip() \
            or izin not in ("izleme", "tam") or type(sor) is not bool \
            or not (sure is None or (type(sure) is int and sure > 0)):
        raise Hata(400, "numara, eposta, izin, sor ve sure gerekli")
    sahibi_mi(servis, numara, k["eposta"])
    pid = "p-" + secrets.token_hex(6)
    simdi = time.time()
    servis.paylasimlar[pid] = {"id": pid, "numara": numara, "eposta": eposta, "izin": izin, "sor": sor,
                               "sureDk": sure, "bitis_s": None if sure is None else simdi + 60 * sure,
                               "durum": "etkin" if eposta in servis.kullanicilar else "bekliyor"}
    kayit["paylasim_id"] = pid
    return {"id": pid}


def kisi_kaydi(servis, p):
    k = servis.kullanicilar.get(p["eposta"])
    return {"id": p["id"], "eposta": p["eposta"], "ad": k["ad"] if k else None, "durum": p["durum"],
            "izin": p["izin"], "sor": p["sor"], "bitis": None if p["bitis_s"] is None else iso(p["bitis_s"]),
            "sureDk": p["sureDk"]}


def bilgisayarlarim(servis, _g, b, kayit, _parca):
    cihaz, k = servis.cihaz(b, kayit)
    kendi = [{"numara": n, "ad": pc["ad"], "buBilgisayar": pc["cihaz"] == cihaz, "uzak": pc["uzak"],
              "paylasimSayisi": sum(1 for p in servis.paylasimlar.values() if p["numara"] == n and paylasim_etkin(p))}
             for n, pc in sorted(servis.bilgisayarlar.items()) if pc["eposta"] == k["eposta"]]
    paylasilan = []
    for p in servis.paylasimlar.values():
        pc = servis.bilgisayarlar.get(p["numara"])
        if pc and p["eposta"] == k["eposta"] and paylasim_etkin(p) and not p.get("listeden_cikti"):
            paylasilan.append({"paylasimId": p["id"], "numara": p["numara"], "ad": pc["ad"],
                               "paylasan": servis.kullanicilar[pc["eposta"]]["ad"], "izin": p["izin"],
                               "sor": p["sor"], "bitis": None if p["bitis_s"] is None else iso(p["bitis_s"])})
    return {"paylasabilir": True, "yalnizFirmaIci": False, "kendi": kendi, "paylasilanlar": paylasilan}


def paylasim_kisileri(servis, _g, b, kayit, parca):
    _, k = servis.cihaz(b, kayit)
    if not re.fullmatch(r"[0-9]{1,10}", parca):
        raise Hata(400, "numara geçersiz")
    numara = int(parca)
    sahibi_mi(servis, numara, k["eposta"])
    return [kisi_kaydi(servis, p) for p in servis.paylasimlar.values()
            if p["numara"] == numara and not p.get("kaldirildi")]


def paylasim_kaldir(servis, _g, b, kayit, parca):
    _, k = servis.cihaz(b, kayit)
    kayit["paylasim_id"] = parca
    p = servis.paylasimlar.get(parca)
    if not p:
        raise Hata(404, "Paylaşım bulunamadı")
    pc = servis.bilgisayarlar.get(p["numara"])
    if pc and pc["eposta"] == k["eposta"]:
        p["kaldirildi"] = True
    elif p["eposta"] == k["eposta"]:
        p["kaldirildi"] = True
        p["listeden_cikti"] = True
    else:
        raise Hata(403, "Bu paylaşım sizin değil")
    return {}


def uzak_kaldir(servis, _g, b, kayit, parca):
    _, k = servis.cihaz(b, kayit)
    numara = int(parca) if re.fullmatch(r"[0-9]{1,10}", parca) else None
    pc = sahibi_mi(servis, numara, k["eposta"])
    if not pc["uzak"]:
        raise Hata(400, "Bu bilgisayar uzaktan bağlanmadı")
    servis.baglar.pop(pc["cihaz"], None)
    del servis.bilgisayarlar[numara]
    return {}


YOLLAR.update({
    ("POST", "/auth/sosyal/takas"): sosyal_takas,
    ("POST", "/vard/etkinlestir"): etkinlestir_ve_kaydet,
    ("POST", "/vard/bilet"): bilet_kisisel,
    ("POST", "/vard/kisisel-gecerli"): kisisel_gecerli,
    ("POST", "/vard/uzak-bagla/baslat"): uzak_baslat,
    ("POST", "/vard/uzak-bagla"): uzak_bagla,
    ("POST", "/vard/paylasim"): paylas,
})

# Method, path pattern (one parameter at most), handler: no body, parameters decoded.
GOVDESIZ_YOLLAR = [
    ("GET", re.compile(r"/vard/bilgisayarlarim()"), bilgisayarlarim),
    ("GET", re.compile(r"/vard/paylasim/([^/]+)"), paylasim_kisileri),
    ("DELETE", re.compile(r"/vard/paylasim/([^/]+)"), paylasim_kaldir),
    ("DELETE", re.compile(r"/vard/uzak-bagla/([^/]+)"), uzak_kaldir),
    ("POST", re.compile(r"/vard/uzak-bag-dustu()"), lambda s, g, b, k, _p: uzak_bag_dustu(s, g, b, k)),
]

_temel_isleyici = isleyici


def isleyici(servis):
    ek_durum(servis)
    Temel = _temel_isleyici(servis)

    class Isleyici(Temel):
        def isle(self):
            adres = urllib.parse.urlsplit(self.path)
            yol = adres.path[len(ONEK):] if adres.path.startswith(ONEK) else None
            m = yol and re.fullmatch(r"/auth/sosyal/([^/]+)/baslat", yol)
            bul = [(f, r.fullmatch(yol)) for y, r, f in GOVDESIZ_YOLLAR if yol and y == self.command and r.fullmatch(yol)]
            if not (self.command == "GET" and m) and not bul:
                return super().isle()
            uzunluk = int(self.headers.get("Content-Length") or 0)
            ham = self.rfile.read(uzunluk) if uzunluk else b""
            kayit = {"olay": "istek", "yontem": self.command, "yol": adres.path,
                     "basliklar": {k: v for k, v in self.headers.items()
                                   if k.lower().startswith("x-vard-") or k.lower() in ("authorization", "host")}}
            with servis.kilit:
                ozel = servis.ozel.get(adres.path)
                if ozel and ozel.get("kalan") is not None:
                    ozel["kalan"] -= 1
                    if ozel["kalan"] <= 0:
                        servis.ozel = {k: v for k, v in servis.ozel.items() if v is not ozel}
            if ozel:
                kayit["ozel"] = True
                if ozel.get("gecikme"):
                    time.sleep(ozel["gecikme"])
                if "durum" in ozel:
                    kayit["durum"] = ozel["durum"]
                    self.gunluk(kayit)
                    return self.yanitla(ozel["durum"], ozel.get("govde", ""))
            kayit["govde"] = None
            if ham:
                kayit["govde_ham"] = ham.decode(errors="replace")
                return self.hata(kayit, 400, "bu istek gövde almaz")
            try:
                with servis.kilit:
                    if m:
                        yanit = sosyal_baslat(servis, urllib.parse.unquote(m.group(1)),
                                              urllib.parse.parse_qs(adres.query), kayit)
                    else:
                        f, e = bul[0]
                        yanit = f(servis, None, self.headers, kayit, urllib.parse.unquote(e.group(1)))
            except Hata as h:
                return self.hata(kayit, h.durum, h.mesaj)
            if isinstance(yanit, tuple) and yanit[0] == "yonlendir":
                kayit["durum"] = 302
                self.gunluk(kayit)
                return self.yanitla(302, "", [("Location", yanit[1])])
            kayit["durum"] = 200
            self.gunluk(kayit)
            self.yanitla(200, json.dumps(yanit, ensure_ascii=False))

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
#   "takil": [n, s]  every image body stalls for s seconds once n bytes are sent (logged
#                    as "takildi" when the stall begins);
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


_guncelleme_oncesi = isleyici


def isleyici(servis):  # noqa: F811 -- the update routes wrap the handler above
    Temel = _guncelleme_oncesi(servis)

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
            takil = ayar.get("takil") if adres.path.endswith("indir/mac") else None
            try:
                while gonderilen < len(gonderilecek):
                    if takil and gonderilen >= takil[0]:
                        self.gunluk({"olay": "takildi", "yol": adres.path, "gonderilen": gonderilen})
                        time.sleep(takil[1])
                        takil = None
                    if ayar.get("yavas"):
                        time.sleep(ayar["yavas"])
                    sinir = ayar["parca"] if not takil else min(ayar["parca"], takil[0] - gonderilen)
                    parca = gonderilecek[gonderilen:gonderilen + sinir]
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


# ---- Quick support: a company's profile and logo --------------------------------------
# GET /vard/hizli/<code> serves the profile set for that code and GET /vard/hizli/<code>/logo
# its logo; an unknown code (or a code without a logo) is a 404. The test sets them with
# POST /_cift/hizli: {"kod": code, "profil": a JSON value served as it is, or "ham": a reply
# text, and "logo": the path of a file served as the logo}.

HIZLI = {}

_hizli_oncesi = isleyici


def isleyici(servis):  # noqa: F811 -- the quick-support routes wrap the handlers above
    Temel = _hizli_oncesi(servis)

    class HizliIsleyici(Temel):
        def isle(self):
            adres = urllib.parse.urlsplit(self.path)
            if adres.path == "/_cift/hizli" and self.command == "POST":
                uzunluk = int(self.headers.get("Content-Length") or 0)
                g = kati_json(self.rfile.read(uzunluk).decode())
                with servis.kilit:
                    HIZLI[g["kod"]] = g
                self.gunluk({"olay": "denetim", "yol": adres.path, "govde": g})
                return self.yanitla(200, "{}")
            m = re.fullmatch(re.escape(ONEK) + r"/vard/hizli/([^/]+)(/logo)?", adres.path) \
                if self.command == "GET" else None
            with servis.kilit:
                ozel = servis.ozel.get(adres.path) or servis.ozel.get("*")
            if not m or ozel:
                return super().isle()
            kayit = {"olay": "istek", "yontem": self.command, "yol": adres.path,
                     "basliklar": {k: v for k, v in self.headers.items()
                                   if k.lower().startswith("x-vard-") or k.lower() == "authorization"}}
            with servis.kilit:
                ayar = HIZLI.get(urllib.parse.unquote(m.group(1)))
            logo = bool(m.group(2))
            if ayar is None or (logo and "logo" not in ayar):
                return self.hata(kayit, 404, "bulunamadı")
            if logo:
                with open(ayar["logo"], "rb") as f:
                    veri = f.read()
            elif "ham" in ayar:
                veri = ayar["ham"].encode()
            else:
                veri = json.dumps(ayar.get("profil"), ensure_ascii=False).encode()
            kayit["durum"] = 200
            self.gunluk(kayit)
            self.send_response(200)
            self.send_header("Content-Type", "image/png" if logo else "application/json")
            self.send_header("Content-Length", str(len(veri)))
            self.end_headers()
            # A client that reads only the start of a long logo hangs up: one reply per
            # connection, so the next read does not meet a reset.
            self.close_connection = True
            try:
                self.wfile.write(veri)
            except OSError:
                pass

    return HizliIsleyici



def ebeveyn_izle():
    # A test that dies by a signal never stops its double, which then keeps the test's
    # standard error open: the test runner would wait for it to its time-out.
    ilk = os.getppid()

    def izle():
        while os.getppid() == ilk:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=izle, daemon=True).start()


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
    p.add_argument("--defter", help="JSON file: the company book and aliases at start, rewritten after each change")
    p.add_argument("--ebeveynle-bit", action="store_true",
                   help="end when the process that started this one ends (a test that crashed)")
    ayar = p.parse_args()
    if ayar.ebeveynle_bit:
        ebeveyn_izle()

    servis = Servis(ayar)
    servis.defter = DefterDeposu(ayar.defter)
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
