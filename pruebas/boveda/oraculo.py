#!/usr/bin/python3
"""Words of random vault codes by an independent BIP-39 implementation
(Debian's python3-mnemonic), for boveda's tests to compare against.

Usage: oraculo.py <count> <seed>
One line per code, fields separated by tabs: the code in hex, its Spanish
words in NFC, its Spanish words as the standard list writes them (decomposed),
its English words. Codes 0 and 1 are all zeros and all ones."""
import random
import sys
import unicodedata

from mnemonic import Mnemonic

cuantos, semilla = int(sys.argv[1]), int(sys.argv[2])
azar = random.Random(semilla)
es, en = Mnemonic("spanish"), Mnemonic("english")
for i in range(cuantos):
    if i < 2:
        codigo = bytes([0xFF * i] * 16)
    else:
        codigo = azar.randbytes(16)
    palabras_es = es.to_mnemonic(codigo)
    print("\t".join([codigo.hex(), unicodedata.normalize("NFC", palabras_es), palabras_es, en.to_mnemonic(codigo)]))
