#!/usr/bin/python3
"""Reads one HTTP answer on standard input (as `curl -si` prints it) and checks it as
a browser would: the status line, that Content-Length is the body's byte count, and
that the body is one well-formed HTML document (every element closed in order, the
void ones excepted). Prints a JSON object with what a reader sees: status, headers,
lang, title, heading and paragraph text, or {"hata": ...} and exit status 1."""

import json
import sys
from html.parser import HTMLParser

BOS = {"meta", "br", "img", "link", "input", "hr"}


class Okuyucu(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.yigin, self.sorun, self.metin, self.nitelik = [], [], {}, {}
        self.doctype = False

    def handle_decl(self, decl):
        self.doctype = self.doctype or decl.lower() == "doctype html"

    def handle_starttag(self, tag, attrs):
        if tag == "html":
            self.nitelik["lang"] = dict(attrs).get("lang")
        if tag == "meta" and dict(attrs).get("charset"):
            self.nitelik["charset"] = dict(attrs)["charset"]
        if tag not in BOS:
            self.yigin.append(tag)

    def handle_startendtag(self, tag, attrs):
        pass

    def handle_endtag(self, tag):
        if not self.yigin or self.yigin[-1] != tag:
            self.sorun.append("beklenmeyen </%s>, açık: %s" % (tag, self.yigin))
            return
        self.yigin.pop()

    def handle_data(self, data):
        if self.yigin and self.yigin[-1] in ("title", "h1", "p"):
            self.metin[self.yigin[-1]] = self.metin.get(self.yigin[-1], "") + data


def main():
    ham = sys.stdin.buffer.read()
    bas, ayrac, govde = ham.partition(b"\r\n\r\n")
    if not ayrac:
        print(json.dumps({"hata": "başlık sonu yok"}))
        return 1
    satirlar = bas.decode("ascii").split("\r\n")
    basliklar = {}
    for s in satirlar[1:]:
        ad, _, deger = s.partition(":")
        basliklar[ad.strip().lower()] = deger.strip()
    sonuc = {"durum": satirlar[0], "basliklar": basliklar, "bayt": len(ham)}
    if int(basliklar.get("content-length", "-1")) != len(govde):
        sonuc["hata"] = "Content-Length %s, gövde %d bayt" % (basliklar.get("content-length"), len(govde))
        print(json.dumps(sonuc, ensure_ascii=False))
        return 1
    if govde:
        o = Okuyucu()
        o.feed(govde.decode("utf-8"))
        o.close()
        if o.sorun or o.yigin or not o.doctype:
            sonuc["hata"] = "biçim: %s, kapanmamış: %s, doctype: %s" % (o.sorun, o.yigin, o.doctype)
            print(json.dumps(sonuc, ensure_ascii=False))
            return 1
        sonuc.update({"lang": o.nitelik.get("lang"), "charset": o.nitelik.get("charset"),
                      "title": o.metin.get("title"), "h1": o.metin.get("h1"), "p": o.metin.get("p")})
    print(json.dumps(sonuc, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
