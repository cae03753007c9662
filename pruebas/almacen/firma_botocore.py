#!/usr/bin/env python3
"""Signs requests with botocore's SigV4 signer, as an independent check.

Each input line is a JSON object: metodo, url, cabeceras (the headers to
sign, name to value), cuerpo (hex), secreto, region, marca (the timestamp).
Each output line is the signature botocore computes for it.
"""
import json
import sys

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def firmar(p):
    peticion = AWSRequest(method=p["metodo"], url=p["url"], headers=p["cabeceras"],
                          data=bytes.fromhex(p["cuerpo"]))
    peticion.context["timestamp"] = p["marca"]
    firmante = S3SigV4Auth(Credentials(p.get("clave", "x"), p["secreto"]), "s3", p["region"])
    canonica = firmante.canonical_request(peticion)
    return firmante.signature(firmante.string_to_sign(peticion, canonica), peticion)


def main():
    for linea in sys.stdin:
        if linea.strip():
            print(firmar(json.loads(linea)))


if __name__ == "__main__":
    main()
