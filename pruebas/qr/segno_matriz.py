#!/usr/bin/env python3
# The module matrices python3-segno makes, for comparing our QR encoder with
# another one. Each input line: the bytes in hexadecimal ("-" for none), the
# level (L, M, Q or H), the version and the mask. Each output line: the
# matrix row after row as "0" and "1" (1 = dark), or "error: ..." when segno
# refuses the case.
import sys

import segno

for linea in sys.stdin:
    partes = linea.split()
    if len(partes) != 4:
        continue
    datos = b"" if partes[0] == "-" else bytes.fromhex(partes[0])
    try:
        codigo = segno.make_qr(datos, error=partes[1].lower(), version=int(partes[2]),
                               mask=int(partes[3]), mode="byte", boost_error=False, eci=False)
        print("".join("".join("1" if m else "0" for m in fila) for fila in codigo.matrix))
    except Exception as e:  # segno's own refusal, reported for the case
        print("error: %s" % e)
    sys.stdout.flush()
