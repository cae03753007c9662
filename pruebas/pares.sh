# Peers of the tests that are scripts (the JavaScript tests through
# pruebas/js/ejecutar.sh, the MCP client, the fuzz targets): the rule of
# pruebas/pares.h. In CI (the variable CI is "true") a missing peer fails the
# test with one line naming it; anywhere else the test is skipped with exit
# code 77 (CTest's SKIP_RETURN_CODE), saying which peer is missing.
#
#   source pruebas/pares.sh
#   command -v node >/dev/null || falta_par "node (apt nodejs)"
falta_par() {
  if [ "${CI:-}" = true ]; then
    echo "par de las pruebas ausente (en CI no se salta): $1" >&2
    exit 1
  fi
  echo "se salta por falta de un par de las pruebas: $1" >&2
  exit 77
}
