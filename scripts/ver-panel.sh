#!/usr/bin/env bash
# Shows the control panel to a newcomer: builds what is missing, installs the
# program into a scratch home with a sample memory folder, loads the
# development extension (the page folder with its look: style sheet,
# palettes, logo and fonts) into Debian's chromium and opens the panel (see
# pruebas/js/ver-panel.mjs). With a display it is a window; without one, one
# screenshot per part of the panel, and one at each step of the app window's
# onboarding (kobrel-dev under the stand-in scripting host), go to
# <build>/capturas/ver-panel (or the folder given) and their paths are
# printed. Nothing of it ships in the program, and the scratch home is
# removed at the end.
#   bash scripts/ver-panel.sh [CARPETA_DE_CAPTURAS]
set -euo pipefail
cd "$(dirname "$0")/.."
source pruebas/temporal.sh
build="${KOBREL_BUILD_DIR:-build}"
# What the build and the browser tests need (the fonts, node,
# playwright-core, chromium), installed when missing.
bash scripts/instalar-dependencias.sh
export KOBREL_CHROMIUM="${KOBREL_CHROMIUM:-$(command -v chromium)}"
bash scripts/compilar.sh kobrel kobrel-dev kobrel-prueba pagina_prueba >/dev/null
export KOBREL_BUILD="$(cd "$build" && pwd)"
kobrel_temporal
node pruebas/js/ver-panel.mjs "$@"
