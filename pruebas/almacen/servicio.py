#!/usr/bin/env python3
"""A small stand-in for the maker's storage service, for tests on 127.0.0.1.

It speaks path-style S3 on the bucket "kobrel" (PUT, GET, ListObjectsV2 in
small pages) with every request's AWS Signature Version 4 checked by
botocore's signer against the vault's registered credential, keeps objects
write-once (412 on a second PUT), and answers the service's own requests:
POST /_bovedas (unsigned registration), POST /_mudanza/congelar and
/_mudanza/mudar (signed). A frozen vault refuses writes with 423 and the
code BovedaCongelada; a moved vault answers every request with 410 and the
code BovedaMudada with the time of the move.

Usage: servicio.py [--pagina N] [--desfase S] [--sin-mudanza] [--sin-altas]
(--desfase shifts the service's clock by S seconds; --sin-altas refuses
every registration with 403.)
It prints "puerto N" on its first line, then serves until killed.
"""
import argparse
import hashlib
import hmac
import json
import sys
import threading
import time
from datetime import datetime, timezone
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

CUBO = "kobrel"
candado = threading.Lock()
bovedas = {}      # id -> credential
objetos = {}      # key -> (bytes, time)
congeladas = {}   # id -> (a, time)
mudadas = {}      # id -> (a, time)
opciones = None


def ahora():
    return time.time() + opciones.desfase


def rfc3339(t):
    return datetime.fromtimestamp(t, timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def error_xml(codigo, mensaje, extra=""):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>%s</Code><Message>%s</Message>%s</Error>"
            % (codigo, escape(mensaje), extra)).encode()


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def responder(self, estado, cuerpo=b"", tipo="application/xml", cabeceras=()):
        self.send_response(estado)
        self.send_header("Content-Type", tipo)
        for nombre, valor in cabeceras:
            self.send_header(nombre, valor)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def date_time_string(self, timestamp=None):
        return formatdate(ahora(), usegmt=True)

    def leer_cuerpo(self):
        largo = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(largo) if largo else b""

    def firmante(self, cuerpo):
        """The vault id of a correctly signed request, or None after refusing it."""
        autorizacion = self.headers.get("Authorization", "")
        try:
            partes = dict(p.strip().split("=", 1) for p in autorizacion.split(" ", 1)[1].split(","))
            credencial = partes["Credential"].split("/")
            clave, fecha, region = credencial[0], credencial[1], credencial[2]
            firmadas = partes["SignedHeaders"].split(";")
        except (IndexError, KeyError, ValueError):
            self.responder(403, error_xml("AccessDenied", "sin firma"))
            return None
        marca = self.headers.get("X-Amz-Date", "")
        try:
            cuando = datetime.strptime(marca, "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc).timestamp()
        except ValueError:
            self.responder(403, error_xml("AccessDenied", "fecha que no vale"))
            return None
        if abs(cuando - ahora()) > 15 * 60:
            self.responder(403, error_xml("RequestTimeTooSkewed", "The difference is too large."))
            return None
        with candado:
            secreto = bovedas.get(clave)
        if secreto is None:
            self.responder(403, error_xml("InvalidAccessKeyId", "no conozco esa clave"))
            return None
        if hashlib.sha256(cuerpo).hexdigest() != self.headers.get("X-Amz-Content-Sha256"):
            self.responder(400, error_xml("XAmzContentSHA256Mismatch", "el cuerpo no es el firmado"))
            return None
        cabeceras = {n: self.headers.get(n, "") for n in firmadas}
        peticion = AWSRequest(method=self.command, url="http://%s%s" % (self.headers["Host"], self.path),
                              headers=cabeceras, data=cuerpo)
        peticion.context["timestamp"] = marca
        f = S3SigV4Auth(Credentials(clave, secreto), "s3", region)
        esperada = f.signature(f.string_to_sign(peticion, f.canonical_request(peticion)), peticion)
        dada = partes.get("Signature", "")
        if fecha != marca[:8] or not hmac.compare_digest(esperada, dada):
            self.responder(403, error_xml("SignatureDoesNotMatch", "la firma no cuadra"))
            return None
        return clave

    def mudada(self, boveda):
        with candado:
            m = mudadas.get(boveda)
        if m is None:
            return False
        self.responder(410, error_xml("BovedaMudada", "la bóveda se ha mudado", "<Mudada>%s</Mudada>" % rfc3339(m[1])))
        return True

    def do_POST(self):
        cuerpo = self.leer_cuerpo()
        ruta = urlsplit(self.path).path
        if ruta == "/_bovedas":
            if opciones.sin_altas:
                self.responder(403, "no se admiten bóvedas nuevas".encode(), "text/plain")
                return
            datos = json.loads(cuerpo)
            with candado:
                viejo = bovedas.get(datos["id"])
                if viejo is not None and viejo != datos["credencial"]:
                    self.responder(409, "esa bóveda ya existe".encode(), "text/plain")
                    return
                bovedas[datos["id"]] = datos["credencial"]
            self.responder(201)
            return
        if ruta.startswith("/_mudanza/") and not opciones.sin_mudanza:
            boveda = self.firmante(cuerpo)
            if boveda is None:
                return
            a = json.loads(cuerpo)["a"]
            accion = ruta[len("/_mudanza/"):]
            with candado:
                m = mudadas.get(boveda)
                c = congeladas.get(boveda)
                if m is not None and m[0] != a:
                    pass
                elif accion == "congelar":
                    if m is None:
                        if c is not None and c[0] != a and ahora() - c[1] < 86400:
                            self.responder(409, error_xml("MudanzaNoVale", "otro dispositivo está cambiando el código"))
                            return
                        congeladas[boveda] = (a, ahora())
                    self.responder(200)
                    return
                elif accion == "mudar":
                    if m is None:
                        mudadas[boveda] = (a, ahora())
                    for k in [k for k in objetos if k.startswith(boveda + "/")]:
                        del objetos[k]
                    self.responder(200)
                    return
                else:
                    self.responder(404, error_xml("NoSuchKey", "no hay tal cosa"))
                    return
            self.mudada(boveda)
            return
        self.responder(404, error_xml("NoSuchKey", "no hay tal cosa"))

    def do_PUT(self):
        cuerpo = self.leer_cuerpo()
        boveda = self.firmante(cuerpo)
        if boveda is None or self.mudada(boveda):
            return
        ruta = unquote(urlsplit(self.path).path)
        if not ruta.startswith("/%s/%s/" % (CUBO, boveda)):
            self.responder(403, error_xml("AccessDenied", "fuera de tu bóveda"))
            return
        clave = ruta[len(CUBO) + 2:]
        with candado:
            c = congeladas.get(boveda)
            if c is not None and ahora() - c[1] < 86400:
                self.responder(423, error_xml("BovedaCongelada", "congelada"))
                return
            if clave in objetos:
                self.responder(412, error_xml("PreconditionFailed", "ya existe"))
                return
            objetos[clave] = (cuerpo, ahora())
        self.responder(200, cabeceras=[("ETag", '"%s"' % hashlib.md5(cuerpo).hexdigest())])

    def do_GET(self):
        boveda = self.firmante(b"")
        if boveda is None or self.mudada(boveda):
            return
        partes = urlsplit(self.path)
        ruta = unquote(partes.path)
        if ruta == "/" + CUBO:
            self.listar(boveda, parse_qs(partes.query, keep_blank_values=True))
            return
        clave = ruta[len(CUBO) + 2:]
        with candado:
            o = objetos.get(clave) if clave.startswith(boveda + "/") else None
        if o is None:
            self.responder(404, error_xml("NoSuchKey", "no existe"))
            return
        self.responder(200, o[0], "application/octet-stream")

    def listar(self, boveda, q):
        prefijo = q.get("prefix", [""])[0]
        despues = q.get("continuation-token", q.get("start-after", [""]))[0]
        delimitador = q.get("delimiter", [""])[0]
        if not prefijo.startswith(boveda + "/"):
            self.responder(403, error_xml("AccessDenied", "fuera de tu bóveda"))
            return
        with candado:
            claves = sorted(k for k in objetos if k.startswith(prefijo) and k > despues)
        filas, comunes, ultima = [], [], ""
        for k in claves:
            if len(filas) + len(comunes) >= opciones.pagina:
                break
            ultima = k
            if delimitador:
                resto = k[len(prefijo):]
                if delimitador in resto:
                    comun = prefijo + resto.split(delimitador, 1)[0] + delimitador
                    if comun not in comunes:
                        comunes.append(comun)
                    continue
            filas.append(k)
        truncada = bool(claves) and ultima != claves[-1]
        xml = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
               "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"]
        with candado:
            for k in filas:
                datos, cuando = objetos[k]
                xml.append("<Contents><Key>%s</Key><LastModified>%s</LastModified><Size>%d</Size></Contents>"
                           % (escape(k), rfc3339(cuando), len(datos)))
        for c in comunes:
            xml.append("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % escape(c))
        xml.append("<IsTruncated>%s</IsTruncated>" % ("true" if truncada else "false"))
        if truncada:
            xml.append("<NextContinuationToken>%s</NextContinuationToken>" % escape(ultima))
        xml.append("</ListBucketResult>")
        self.responder(200, "".join(xml).encode())


def main():
    global opciones
    p = argparse.ArgumentParser()
    p.add_argument("--pagina", type=int, default=7)
    p.add_argument("--desfase", type=float, default=0)
    p.add_argument("--sin-mudanza", action="store_true")
    p.add_argument("--sin-altas", action="store_true")
    opciones = p.parse_args()
    servidor = ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
    print("puerto %d" % servidor.server_address[1], flush=True)
    servidor.serve_forever()


if __name__ == "__main__":
    main()
