#!/usr/bin/env bash
# Whole-process timings of kobrel on memory folders shaped like a person's
# after years of use, each beside its peer measured in the same run.
#
# Installs what is missing (scripts/instalar-dependencias.sh), builds the
# programs, then builds, seeded, in a scratch folder under TMPDIR that is
# removed when the script ends, passed or failed (or in the folder named by
# KOBREL_RENDIMIENTO, which is kept and reused by the next run), two memory
# folders of Spanish text (accents, capitals, words typed without
# their accent, a few decomposed (NFD) sentences, emoji): notes of 1 to 4 KiB
# in folders of 100, eight clients with their profiles and inboxes, and a
# general inbox that has grown: 3,000 notes with 20,000 entries (about
# 5.5 MB) and 30,000 notes with 200,000 entries (about 55 MB). The search
# asks for two common accented words, "reunión café", each in a few percent
# of the lines. Then it runs, interleaved (every round runs each case once,
# each a fresh process):
#   - `kobrel mcp` started, initialized and given one tools/call (perfil,
#     recordar with a new note each time, buscar), or two: recordar and
#     deshacer, which can take back only a note of its own server;
#   - `kobrel perfil`, as at every chat start;
#   - `cat` of the general inbox, the floor under the session start, which
#     must read that inbox whole: printed as its cost over /bin/true beside
#     `kobrel perfil`'s over `kobrel version`;
#   - `rg -c -i -e reunión -e café` on the same folder, the search's peer;
#   - `kobrel version` and /bin/true, the start-up floor under every row;
# then, on a 32 MiB file of the same text, `kobrel-prueba sellar` against
# `openssl enc -aes-256-ctr` (and `openssl speed -evp aes-256-gcm`, the
# cipher's own limit, and `cat` of the file, what reading it costs); the line merge of 5,000 lines with scattered changes
# on both sides, `kobrel-prueba fundir` against `git merge-file -p`; and one
# `kobrel mcp` that stays up through 40 searches of the large folder, its
# resident memory after the first and after the last.
# It prints the median wall time and the median peak memory (GNU time) of
# each case with the median load while it ran, and each row's ratio to its
# peer. The in-process figures of the same operations are the benchmark
# program carpeta/carpeta_bench, run here on the same folders.
#
# Measure a Release build: KOBREL_BUILD_DIR=build-rel (configured with
# -DCMAKE_BUILD_TYPE=Release).
#
# Usage: scripts/rendimiento.sh [rounds]   (20 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
# KOBREL_SIN_COMPILAR=1 measures the programs already in the build folder
# (say, a copy of an earlier build, to compare).
if [ "${KOBREL_SIN_COMPILAR:-}" != 1 ]; then
  bash scripts/instalar-dependencias.sh
  bash scripts/compilar.sh kobrel kobrel-prueba carpeta_bench >/dev/null
fi
build="$(cd "${KOBREL_BUILD_DIR:-build}" && pwd)"
for p in rg openssl git; do
  command -v "$p" >/dev/null || { echo "Falta $p: instálalo con apt (ripgrep, openssl, git)." >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "Falta /usr/bin/time: instálalo con apt (time)." >&2; exit 1; }
source pruebas/temporal.sh
kobrel_temporal
base="${KOBREL_RENDIMIENTO:-$TMPDIR/rendimiento}"
rondas="${1:-20}"

python3 - "$build" "$base" "$rondas" <<'PYTHON'
import json, os, random, statistics, subprocess, sys, time, unicodedata

build, base, rondas = sys.argv[1], sys.argv[2], int(sys.argv[3])
kobrel, prueba = os.path.join(build, "kobrel"), os.path.join(build, "kobrel-prueba")
os.makedirs(base, exist_ok=True)

PALABRAS = ("presupuesto cliente diseño mueble madera encargo tienda pequeña medida precio pieza entrega "
            "mañana próxima semana acción revisión añadir después según también rápido público música teléfono "
            "línea cajón estantería barniz lámina proveedor factura correo llamada equipo proyecto idea "
            "prefiere quiere siempre nunca antes tarde pronto hoy lunes martes miércoles jueves viernes "
            "el la de que en los las un una por con para su al del se lo como más pero sin sobre entre "
            "cuando donde porque muy poco mucho todo nada algo otro misma mismo está están fue será había").split()
# Words typed without their accent, now and then.
SIN_ACENTO = {"diseño": "diseno", "mañana": "manana", "próxima": "proxima", "acción": "accion",
              "revisión": "revision", "después": "despues", "también": "tambien", "rápido": "rapido",
              "teléfono": "telefono", "línea": "linea", "más": "mas", "está": "esta", "miércoles": "miercoles"}
# The two searched words, each in about 3 % of the lines, in every form a
# person writes them.
REUNION = ["reunión"] * 12 + ["Reunión"] * 4 + ["reunion"] * 2 + ["REUNIÓN", "reuniones"]
CAFE = ["café"] * 12 + ["Café"] * 4 + ["cafe"] * 2 + ["CAFÉ", "cafés"]
BUSQUEDA = "reunión café"
EMOJI = ["☕", "🙂", "📅", "👍", "🎉", "⚠️"]
CLIENTES = ["acme", "carpinteria-lopez", "estudio-nuñez", "hotel-miramar", "la-tienda-de-ana",
            "muebles-garcia", "peluqueria-nandu", "zapateria-sol"]

def frase(azar, n):
    ps = azar.choices(PALABRAS, k=n)
    for k in range(n):
        r = azar.random()
        if r < 0.03:
            ps[k] = SIN_ACENTO.get(ps[k], ps[k])
        elif r < 0.05:
            ps[k] = ps[k].capitalize()
    if azar.random() < 0.03:
        ps.insert(azar.randrange(n), azar.choice(REUNION))
    if azar.random() < 0.03:
        ps.insert(azar.randrange(n), azar.choice(CAFE))
    t = " ".join(ps)
    t = t[0].upper() + t[1:]
    if azar.random() < 0.02:
        t += " " + azar.choice(EMOJI)
    if azar.random() < 0.02:
        t = unicodedata.normalize("NFD", t)
    return t

def fecha(azar):
    return f"20{azar.randint(22, 26)}-{azar.randint(1, 12):02d}-{azar.randint(1, 28):02d}"

def entrada(azar):
    aviso = "⚠️ " if azar.random() < 0.2 else ""
    texto = f"- **{fecha(azar)}** · {aviso}{frase(azar, 30)}"
    if not aviso:
        texto += f" — *\"{frase(azar, 7)}\"*"
    return texto + "\n"

def buzon(ruta, cabecera, entradas, azar):
    with open(ruta, "w") as f:
        f.write(cabecera)
        f.writelines(entrada(azar) for _ in range(entradas))

def nota(azar, i):
    tamano = azar.randint(1024, 4096)
    partes = [f"# Nota {i} · {fecha(azar)}\n\n"]
    largo = len(partes[0])
    while largo < tamano:
        if azar.random() < 0.2:
            p = f"## {fecha(azar)}\n\n"
        elif azar.random() < 0.6:
            p = f"- {frase(azar, 14)}\n"
        else:
            p = f"\n{frase(azar, 64)}\n\n"
        partes.append(p)
        largo += len(p.encode())
    return "".join(partes)

def carpeta(notas, entradas):
    raiz = os.path.join(base, f"anos-{notas}")
    if os.path.exists(os.path.join(raiz, ".hecha")):
        return raiz
    azar = random.Random(notas)
    os.makedirs(raiz, exist_ok=True)
    with open(os.path.join(raiz, "perfil.md"), "w") as f:
        f.write("# Perfil\n\n## A qué me dedico\n\nDiseño muebles a medida para tiendas pequeñas.\n\n"
                "## Cómo quiero las respuestas\n\nCortas, en español, con un ejemplo.\n")
    with open(os.path.join(raiz, "quien-soy.md"), "w") as f:
        f.write("# Quién soy\n\n" + "\n\n".join(frase(azar, 60) for _ in range(12)) + "\n")
    buzon(os.path.join(raiz, "aprendizajes.md"), "# Aprendizajes\n\n## Buzón\n\n", entradas, azar)
    os.makedirs(os.path.join(raiz, "clientes"), exist_ok=True)
    for c in CLIENTES:
        with open(os.path.join(raiz, "clientes", f"perfil-{c}.md"), "w") as f:
            f.write(f"# {c}\n\n{frase(azar, 40)}\n")
        buzon(os.path.join(raiz, "clientes", f"aprendizajes-{c}.md"), f"# Aprendizajes · {c}\n\n",
              entradas // 40, azar)
    for i in range(notas):
        d = os.path.join(raiz, "notas", f"{i // 100:03d}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"nota-{i:05d}.md"), "w") as f:
            f.write(nota(azar, i))
    open(os.path.join(raiz, ".hecha"), "w").close()
    return raiz

def tamano(raiz):
    total = mayor = 0
    for d, _, archivos in os.walk(raiz):
        for a in archivos:
            t = os.path.getsize(os.path.join(d, a))
            total += t
            mayor = max(mayor, t)
    return total, mayor

def mensajes(*llamadas):
    lineas = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "r", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
    ] + [{"jsonrpc": "2.0", "id": 2 + k, "method": "tools/call", "params": l} for k, l in enumerate(llamadas)]
    return "".join(json.dumps(l, ensure_ascii=False) + "\n" for l in lineas).encode()

def medir(orden, entrada, entorno, salida_a=None):
    # Wall time, peak resident memory and the 1-minute load of one whole
    # process. The peak is GNU time's: a child forked from this interpreter
    # would report the interpreter's own size as its peak.
    pico = os.path.join(base, "pico")
    carga = os.getloadavg()[0]
    inicio = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", pico] + orden,
                         stdin=subprocess.PIPE if not isinstance(entrada, str) else open(entrada, "rb"),
                         stdout=subprocess.PIPE if salida_a is None else salida_a,
                         stderr=subprocess.DEVNULL, env=entorno)
    if not isinstance(entrada, str):
        if entrada:
            p.stdin.write(entrada)
        p.stdin.close()
    salida = p.stdout.read() if salida_a is None else b""
    p.wait()
    ms = (time.perf_counter() - inicio) * 1000
    with open(pico) as f:
        return ms, int(f.read().split()[-1]) / 1024, carga, salida

def rondas_de(casos, entorno, n, comprobar=lambda c, s: None):
    medidas = {c: [] for c in casos}
    for k in range(n + 1):
        for c, hacer in casos.items():
            orden, entrada, salida_a = hacer()
            t, m, carga, salida = medir(orden, entrada, entorno, salida_a)
            if k == 0:
                # The first round warms the page cache and checks the answers.
                comprobar(c, salida)
                continue
            medidas[c].append((t, m, carga))
    return {c: tuple(statistics.median(x[i] for x in m) for i in range(3)) for c, m in medidas.items()}

filas, tamanos, carpetas = {}, {}, {}
tirar = open(os.devnull, "wb")
for notas, entradas in ((3000, 20000), (30000, 200000)):
    raiz = carpeta(notas, entradas)
    carpetas[notas] = raiz
    tamanos[notas] = tamano(raiz)
    ajustes = os.path.join(base, f"ajustes-{notas}.json")
    with open(ajustes, "w") as f:
        json.dump({"carpeta": raiz}, f)
    entorno = dict(os.environ, KOBREL_AJUSTES=ajustes, HOME=base)
    nota_nueva = lambda: {"aprendido": f"Prefiere el barniz mate, prueba {time.time_ns()}", "frase": "mate, siempre"}
    casos = {
        "tools/call perfil": lambda: ([kobrel, "mcp"], mensajes({"name": "perfil", "arguments": {}}), None),
        "tools/call recordar": lambda: ([kobrel, "mcp"], mensajes({"name": "recordar", "arguments": nota_nueva()}),
                                        None),
        # deshacer takes back only a note of its own server: one process
        # notes and undoes; the row less the recordar row is the undo.
        "recordar + deshacer": lambda: ([kobrel, "mcp"], mensajes({"name": "recordar", "arguments": nota_nueva()},
                                                                  {"name": "deshacer", "arguments": {}}), None),
        "kobrel perfil": lambda: ([kobrel, "perfil"], b"", None),
        # The floor under the session start: the inbox, which it must read
        # whole, read once by cat (a whole process, its output thrown away).
        "cat del buzón, 1 vez": lambda: (["cat", os.path.join(raiz, "aprendizajes.md")], b"", tirar),
        "tools/call buscar": lambda: ([kobrel, "mcp"], mensajes({"name": "buscar", "arguments": {"palabras": BUSQUEDA}}),
                                      None),
        "rg -c -i": lambda: (["rg", "-c", "-i"] + sum((["-e", p] for p in BUSQUEDA.split()), []) + [raiz], b"", None),
        # The floor under every row: a start that does nothing, ours and the system's.
        "kobrel version": lambda: ([kobrel, "version"], b"", None),
        "/bin/true": lambda: (["/bin/true"], b"", None),
    }
    def comprobar(c, salida):
        if c.startswith(("tools/call", "recordar")) and b'"isError":true' in salida:
            sys.exit(f"{c} ha fallado en {raiz}: {salida.decode(errors='replace')[:400]}")
    for c, v in rondas_de(casos, entorno, rondas, comprobar).items():
        filas.setdefault(c, {})[notas] = v

def celda(v):
    return f"{v[0]:8.1f} ms {v[1]:6.1f} MiB {v[2]:4.1f}"

print(f"Medianas de {rondas} procesos enteros (arranque incluido), intercalados: tiempo, pico de memoria y "
      "carga (media de 1 min) mientras corrían.")
cab = [f"{n:,} notas, {tamanos[n][0] / 1e6:.0f} MB" for n in (3000, 30000)]
print(f"| {'':22} | {cab[0]:>29} | {cab[1]:>29} |")
print(f"|{'-' * 24}|{'-' * 31}|{'-' * 31}|")
for c, por in filas.items():
    print(f"| {c:22} | {celda(por[3000]):>29} | {celda(por[30000]):>29} |")
resta = [filas["recordar + deshacer"][n][0] - filas["tools/call recordar"][n][0] for n in (3000, 30000)]
print(f"| {'deshacer (la resta)':22} | {resta[0]:8.1f} ms {'':18} | {resta[1]:8.1f} ms {'':18} |")
# What reading the inbox costs over a start that does nothing: ours, and cat's.
for fila, de, menos in (("perfil − version", "kobrel perfil", "kobrel version"),
                        ("cat − /bin/true", "cat del buzón, 1 vez", "/bin/true")):
    resta = [filas[de][n][0] - filas[menos][n][0] for n in (3000, 30000)]
    print(f"| {fila:22} | {resta[0]:8.1f} ms {'':18} | {resta[1]:8.1f} ms {'':18} |")
veces = [filas["tools/call buscar"][n][0] / filas["rg -c -i"][n][0] for n in (3000, 30000)]
print(f"| {'buscar / rg':22} | {veces[0]:>27.2f} × | {veces[1]:>27.2f} × |")
picos = [filas["tools/call buscar"][n][1] * 1024 * 1024 / tamanos[n][1] for n in (3000, 30000)]
print(f"| {'pico buscar / mayor':22} | {picos[0]:>27.2f} × | {picos[1]:>27.2f} × |")

# Sealing: 32 MiB of the same text, against openssl on the same file.
texto = os.path.join(base, "texto-32MiB.md")
if not os.path.exists(texto) or os.path.getsize(texto) != 32 << 20:
    azar = random.Random(32)
    with open(texto + ".tmp", "w") as f:
        escrito = 0
        while escrito < 32 << 20:
            t = nota(azar, escrito)
            f.write(t)
            escrito += len(t.encode())
    with open(texto + ".tmp", "r+b") as f:
        f.truncate(32 << 20)
    os.replace(texto + ".tmp", texto)
codigo = "000102030405060708090a0b0c0d0e0f"
nulo = open(os.devnull, "wb")
vacio = os.path.join(base, "vacio")
open(vacio, "w").close()
casos = {
    "kobrel-prueba sellar": lambda: ([prueba, "sellar", codigo, "cambios/d/000000000001"], texto, nulo),
    "sellar, nada (arranque)": lambda: ([prueba, "sellar", codigo, "cambios/d/000000000001"], vacio, nulo),
    "openssl enc -aes-256-ctr": lambda: (["openssl", "enc", "-aes-256-ctr", "-K", "00" * 32, "-iv", "00" * 16,
                                          "-in", texto, "-out", os.devnull], b"", nulo),
    # The floor under reading the input: cat of the same file on its
    # standard input, as the seal reads it, and an empty start.
    "cat del texto, 1 vez": lambda: (["cat"], texto, nulo),
    "/bin/true": lambda: (["/bin/true"], b"", nulo),
}
sellado = rondas_de(casos, dict(os.environ), rondas)
# The cipher's own limit per byte, measured once here in the same run.
velocidad = subprocess.run(["openssl", "speed", "-evp", "aes-256-gcm", "-bytes", "16384", "-seconds", "2"],
                           capture_output=True, text=True).stdout
kbs = float(velocidad.strip().splitlines()[-1].split()[-1].rstrip("k"))
limite_ms = (32 << 20) / (kbs * 1000) * 1000
neto = sellado["kobrel-prueba sellar"][0] - sellado["sellar, nada (arranque)"][0]
print()
print(f"Sellar 32 MiB ({rondas} procesos enteros, intercalados):")
for c, v in sellado.items():
    print(f"| {c:26} | {celda(v):>29} |")
print(f"| {'openssl speed aes-256-gcm':26} | {limite_ms:8.1f} ms para 32 MiB ({kbs / 1e6:.2f} GB/s) |")
print(f"| {'sellar menos arranque':26} | {neto:8.1f} ms = {neto / limite_ms:.2f} × AES-GCM de openssl speed, "
      f"{sellado['kobrel-prueba sellar'][0] / sellado['openssl enc -aes-256-ctr'][0]:.2f} × openssl enc |")
lectura = sellado["cat del texto, 1 vez"][0] - sellado["/bin/true"][0]
print(f"| {'leer 32 MiB (cat − true)':26} | {lectura:8.1f} ms = {lectura / limite_ms:.2f} × AES-GCM de openssl speed |")
print(f"| {'pico sellar / openssl enc':26} | "
      f"{sellado['kobrel-prueba sellar'][1] / sellado['openssl enc -aes-256-ctr'][1]:8.2f} × |")

# The line merge: 5,000 lines, one side editing every line ending in 0, the
# other every line ending in 5.
fusion = os.path.join(base, "fundir")
os.makedirs(fusion, exist_ok=True)
def linea(k, lado):
    return (f"- 2025-{1 + k % 12}-{1 + k % 28}: nota {lado}{k} sobre cómo prefiere trabajar y qué "
            "herramientas usa\n")
lados = {"base": [], "a": [], "b": []}
for k in range(5000):
    lados["base"].append(linea(k, ""))
    lados["a"].append(linea(k, "a") if k % 10 == 0 else linea(k, ""))
    lados["b"].append(linea(k, "b") if k % 10 == 5 else linea(k, ""))
for n, ls in lados.items():
    with open(os.path.join(fusion, n), "w") as f:
        f.writelines(ls)
f = lambda n: os.path.join(fusion, n)
casos = {
    "kobrel-prueba fundir": lambda: ([prueba, "fundir", f("base"), f("a"), f("b")], b"", nulo),
    "git merge-file -p": lambda: (["git", "merge-file", "-p", f("a"), f("base"), f("b")], b"", nulo),
}
fundido = rondas_de(casos, dict(os.environ), rondas)
print()
print(f"Fundir 5.000 líneas con cambios dispersos ({rondas} procesos enteros, intercalados):")
for c, v in fundido.items():
    print(f"| {c:26} | {celda(v):>29} |")
print(f"| {'fundir / git':26} | {fundido['kobrel-prueba fundir'][0] / fundido['git merge-file -p'][0]:8.2f} × |")

# One server that stays up: its resident memory through 40 searches.
entorno = dict(os.environ, KOBREL_AJUSTES=os.path.join(base, "ajustes-30000.json"), HOME=base)
p = subprocess.Popen([kobrel, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=entorno)
def rss():
    with open(f"/proc/{p.pid}/status") as s:
        for l in s:
            if l.startswith("VmRSS:"):
                return int(l.split()[1]) / 1024
def llamar(i, metodo, params):
    p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": i, "method": metodo, "params": params}) + "\n").encode())
    p.stdin.flush()
    return p.stdout.readline()
llamar(1, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "r", "version": "1"}})
antes = rss()
tras = []
for i in range(40):
    llamar(2 + i, "tools/call", {"name": "buscar", "arguments": {"palabras": BUSQUEDA}})
    tras.append(rss())
p.stdin.close()
p.wait()
print()
print(f"Un kobrel mcp que sigue en marcha, 40 búsquedas en 30.000 notas: {antes:.1f} MiB antes, "
      f"{tras[0]:.1f} MiB tras la primera, {tras[-1]:.1f} MiB tras la última "
      f"({tras[-1] / tras[0]:.2f} × la primera; máximo {max(tras):.1f} MiB). Carga: {os.getloadavg()[0]:.1f}")
PYTHON

# The in-process figures of the same operations, on the same folders.
for notas in 3000 30000; do
  echo
  echo "En el proceso, carpeta de $notas notas:"
  KOBREL_BANCO_CARPETA="$base/anos-$notas" "$build/carpeta/carpeta_bench" \
    --benchmark_filter='Grande' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '_median|^Benchmark|^---' || true
done
