#!/usr/bin/python3
"""Writes, with an independent implementation (python3-cryptography), the
known answers that pin the vault's derivation labels and object format:
the ID, the credential and one sealed object for a fixed code and salt.
Its output was copied once into boveda/llaves_test.cpp; run it again only to
check those constants (the labels never change)."""
import base64
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def hkdf(secreto, sal, info, largo):
    return HKDF(algorithm=hashes.SHA256(), length=largo, salt=sal, info=info).derive(secreto)


codigo = bytes(range(16))
vid = base64.b32encode(hkdf(codigo, None, b"kobrel/boveda", 10)).decode().rstrip("=").lower()
credencial = hkdf(codigo, None, b"kobrel/credencial", 32).hex()
maestra = hkdf(codigo, None, b"kobrel/llave", 32)
sal = bytes(range(0xA0, 0xB0))
nombre = "cambios/k3x7q2ab/000000000001"
claro = "hola, bóveda\n".encode()
llave = hkdf(maestra, sal, b"kobrel/objeto", 32)
atado = b"kobrel/ad" + vid.encode() + b"\n" + nombre.encode()
objeto = b"KBR1" + sal + AESGCM(llave).encrypt(bytes(12), claro, atado)
print("codigo", codigo.hex())
print("id", vid)
print("credencial", credencial)
print("nombre", nombre)
print("claro", claro.hex())
print("objeto", objeto.hex())
