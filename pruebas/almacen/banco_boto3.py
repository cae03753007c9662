#!/usr/bin/env python3
"""Writes then lists N small objects with boto3, for comparison with our client.

Usage: banco_boto3.py <endpoint> <bucket> <prefix> <n>
Prints the seconds that the writes and the listing took (interpreter start
and client set-up left out).
"""
import sys
import time

import boto3
from botocore.config import Config


def main():
    direccion, cubo, prefijo, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    s3 = boto3.client("s3", endpoint_url=direccion, region_name="us-east-1", aws_access_key_id="banco",
                      aws_secret_access_key="banco", config=Config(s3={"addressing_style": "path"}))
    inicio = time.perf_counter()
    for i in range(n):
        s3.put_object(Bucket=cubo, Key="%scambios/d1/%012d" % (prefijo, i), Body=b"objeto pequeno %d" % i)
    vistos = 0
    for pagina in s3.get_paginator("list_objects_v2").paginate(Bucket=cubo, Prefix=prefijo + "cambios/"):
        vistos += len(pagina.get("Contents", []))
    fin = time.perf_counter()
    if vistos != n:
        sys.exit("vistos %d de %d" % (vistos, n))
    print("%.6f" % (fin - inicio))


if __name__ == "__main__":
    main()
