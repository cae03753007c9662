#!/usr/bin/python3
"""abrir.py <code: 32 hex digits> <object file>

Opens one object of a vault kept in a folder store, written independently of
the program (python3-cryptography, gzip, json): the object's name is its path
below the vault's folder, which is named by the vault ID. Prints the record
with its keys in the stored order, and the content of "datos", if any."""
import base64
import gzip
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def hkdf(secreto, sal, info, largo):
    return HKDF(algorithm=hashes.SHA256(), length=largo, salt=sal, info=info).derive(secreto)


def main():
    if len(sys.argv) != 3:
        print("uso: abrir.py <código en 32 cifras hex> <archivo del objeto>", file=sys.stderr)
        return 2
    codigo = bytes.fromhex(sys.argv[1])
    vid = base64.b32encode(hkdf(codigo, None, b"kobrel/boveda", 10)).decode().rstrip("=").lower()
    maestra = hkdf(codigo, None, b"kobrel/llave", 32)
    ruta = sys.argv[2]
    marca = "/" + vid + "/"
    if marca not in ruta:
        print("el archivo no está en la carpeta de la bóveda " + vid, file=sys.stderr)
        return 1
    nombre = ruta[ruta.rindex(marca) + len(marca):]
    with open(ruta, "rb") as f:
        objeto = f.read()
    if len(objeto) < 36 or objeto[:4] != b"KBR1":
        print("no es un objeto de Kobrel", file=sys.stderr)
        return 1
    llave = hkdf(maestra, objeto[4:20], b"kobrel/objeto", 32)
    atado = b"kobrel/ad" + vid.encode() + b"\n" + nombre.encode()
    claro = AESGCM(llave).decrypt(bytes(12), objeto[20:], atado)
    registro = json.loads(gzip.decompress(claro), object_pairs_hook=lambda pares: pares)
    print(nombre)
    for clave, valor in registro:
        print(clave + ": " + json.dumps(valor, ensure_ascii=False))
    datos = dict(registro).get("datos")
    if isinstance(datos, str):
        sys.stdout.write(base64.b64decode(datos).decode("utf-8", "replace"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
