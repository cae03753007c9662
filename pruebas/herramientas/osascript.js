// Stand-in for macOS's scripting host: page windows and dialogs, run by the
// osascript stand-in beside it. State in the folder $KOBREL_FALSO:
//   ventana.log      every line a page window received ({"recibido": ...}),
//                    sent ({"enviado": ...}) or refused ({"rehusado": ...})
//   ventana-falla    when present, a page window prints it on standard error
//                    before "lista" and exits with ventana-codigo (default 1)
//   portapapeles     the text of the last "copiar"
//   qr.png           the last QR picture a page window was sent
//   dialogos.log     every dialog: {"dialogo": aviso|elegir|carpeta, "argumentos": [...]}
//   respuesta        a dialog's answer (a choice's default: its last button)
//   dialogo-falla    when present, a dialog prints it on standard error and
//                    exits 1
// A page window checks the look line ("var ASPECTO = ", every font "ruta"
// present), loads the written script's own functions (page model, mirror,
// orders, lines) without its `run`, and keeps the mirror and applies the
// orders as the script does. An order {"cerrarVentana": true}, the stand-in's
// own, presses the window's close button (refused while busy).
// An app window ("var CONFIG = ") keeps in the same folder:
//   web.log          every line it was sent: {"enviar": json}, {"copiar":
//                    text}, {"delante": true}, {"cerrar": true}
//   web-ordenes      the stand-in's orders, one JSON a line, read and
//                    removed every 0.1 s: {"mensaje": text} (the page posts
//                    it), {"cerrarVentana": true} (the person's close)
//   web-falla        when present, printed on standard error before "lista",
//                    and the window exits 1
//   web-chromium     when present, the page is loaded in headless Chromium
//                    instead (origin http://kobrel.local/, and the same
//                    folder as http://otro.local/ for frames of another
//                    origin), with the window's message handler; posts of
//                    other origins are logged as {"rehusado": address}; its
//                    DevTools address is written to chromium-devtools once
//                    the page has loaded
//   web-quieta       with web-chromium: the page stays blank until a test
//                    attached to the browser navigates it
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const estado = process.env.KOBREL_FALSO;
if (!estado) {
  process.stderr.write('KOBREL_FALSO no está puesto\n');
  process.exit(1);
}
const enEstado = (n) => path.join(estado, n);
const registrar = (archivo, objeto) => fs.appendFileSync(enEstado(archivo), JSON.stringify(objeto) + '\n');

function dialogo(guion, argumentos) {
  const tipo = guion.includes('chooseFolder') ? 'carpeta' : guion.includes("buttons: ['Aceptar']") ? 'aviso' : 'elegir';
  registrar('dialogos.log', { dialogo: tipo, argumentos });
  if (fs.existsSync(enEstado('dialogo-falla'))) {
    process.stderr.write(fs.readFileSync(enEstado('dialogo-falla')));
    process.exit(1);
  }
  if (tipo === 'aviso') return;
  let respuesta = fs.existsSync(enEstado('respuesta')) ? fs.readFileSync(enEstado('respuesta'), 'utf8') : null;
  if (respuesta === null) respuesta = tipo === 'elegir' ? argumentos[argumentos.length - 1] : '';
  process.stdout.write(respuesta + '\n');
}

function ventana(ruta) {
  const texto = fs.readFileSync(ruta, 'utf8');
  const PREFIJO = 'var ASPECTO = ';
  if (!texto.startsWith(PREFIJO)) {
    process.stderr.write('el guion no empieza por el aspecto\n');
    process.exit(1);
  }
  const linea = texto.slice(PREFIJO.length, texto.indexOf('\n'));
  const aspecto = JSON.parse(linea.replace(/;$/, ''));
  for (const l of aspecto.letras || []) {
    if (!fs.existsSync(l.ruta)) {
      process.stderr.write('no existe la letra ' + l.ruta + '\n');
      process.exit(1);
    }
  }
  if (fs.existsSync(enEstado('ventana-falla'))) {
    process.stderr.write(fs.readFileSync(enEstado('ventana-falla')));
    const codigo = fs.existsSync(enEstado('ventana-codigo')) ? Number(fs.readFileSync(enEstado('ventana-codigo'), 'utf8')) : 1;
    process.exit(codigo);
  }

  const G = vm.createContext({});
  vm.runInContext(texto, G, { filename: ruta });
  const BASE = G.TITULO === undefined ? 'Tus dispositivos' : G.TITULO;
  const medir = () => 17;
  const ajustar = (t) => 8 * t.length;
  let pagina = null;
  let titulo = G.tituloDeVentana(BASE, '');
  let pendiente = '';
  const rutaEspejo = process.env.KOBREL_VENTANA_ESPEJO || '';
  const rutaOrdenes = process.env.KOBREL_VENTANA_ORDENES || '';

  const escribir = (objeto) => {
    registrar('ventana.log', { enviado: objeto });
    process.stdout.write(JSON.stringify(objeto) + '\n');
  };
  const espejo = () => {
    if (!rutaEspejo || pagina === null) return;
    const temporal = rutaEspejo + '.nuevo';
    fs.writeFileSync(temporal, JSON.stringify(G.espejo(pagina, titulo)), { mode: 0o600 });
    fs.renameSync(temporal, rutaEspejo);
  };
  const atender = (m) => {
    registrar('ventana.log', { recibido: m });
    if (m === null || typeof m !== 'object') return;
    switch (m.tipo) {
      case 'pagina':
        (m.elementos || []).forEach((e) => {
          if (e && e.tipo === 'qr' && typeof e.png === 'string') fs.writeFileSync(enEstado('qr.png'), Buffer.from(e.png, 'base64'));
        });
        pagina = G.disponer(m, medir, ajustar);
        titulo = G.tituloDeVentana(BASE, m.titulo);
        espejo();
        break;
      case 'resumen':
        if (pagina !== null && pagina.resumen !== null) {
          pagina.resumen = m.texto || '';
          espejo();
        }
        break;
      case 'ocupado':
        if (pagina !== null) G.ocupar(pagina);
        titulo = G.tituloDeVentana(BASE, m.texto);
        espejo();
        break;
      case 'copiar':
        fs.writeFileSync(enEstado('portapapeles'), m.texto || '');
        escribir({ tipo: 'copiado', error: '' });
        break;
      case 'cerrar':
        process.exit(0);
        break;
      default:
        break;
    }
  };

  process.stdin.on('data', (trozo) => {
    const c = G.cortarLineas(pendiente, trozo.toString('utf8'));
    pendiente = c.resto;
    G.leerLineas(c.lineas, atender);
  });
  process.stdin.on('end', () => process.exit(0));

  if (rutaOrdenes) {
    setInterval(() => {
      let ordenes;
      try {
        ordenes = fs.readFileSync(rutaOrdenes, 'utf8');
        fs.unlinkSync(rutaOrdenes);
      } catch {
        return;
      }
      if (pagina === null) return;
      G.leerLineas(ordenes.split('\n').filter((l) => l.length > 0), (orden) => {
        if (orden && orden.cerrarVentana) {
          if (pagina.ocupada) {
            registrar('ventana.log', { rehusado: orden });
            return;
          }
          escribir({ tipo: 'cerrada' });
          process.exit(0);
        }
        const hecho = G.aplicarOrden(pagina, orden);
        if (hecho.marcadas.length > 0) espejo();
        hecho.sucesos.forEach((s) => escribir(JSON.parse(JSON.stringify(s))));
      });
    }, 300);
  }
  escribir({ tipo: 'lista' });
}

// The app window ("var CONFIG = "): the written script's own functions
// (lines, served paths and types, the receive call) without its `run`.
function web(ruta, texto) {
  const G = vm.createContext({});
  vm.runInContext(texto, G, { filename: ruta });
  const CONFIG = JSON.parse(JSON.stringify(G.CONFIG));
  let pendiente = '';
  let fin = () => process.exit(0);
  const escribir = (objeto) => process.stdout.write(JSON.stringify(objeto) + '\n');
  const anotar = (objeto) => registrar('web.log', objeto);
  const acciones = {
    enviar: (json) => anotar({ enviar: json }),
    copiar: (t) => {
      anotar({ copiar: t });
      fs.writeFileSync(enEstado('portapapeles'), t);
    },
    delante: () => anotar({ delante: true }),
    cerrar: () => {
      anotar({ cerrar: true });
      escribir({ tipo: 'cerrada' });
      fin();
    },
  };
  if (fs.existsSync(enEstado('web-falla'))) {
    process.stderr.write(fs.readFileSync(enEstado('web-falla')));
    process.exit(1);
  }
  const ordenes = enEstado('web-ordenes');
  const leerOrdenes = (aplicar) => setInterval(() => {
    let t;
    try {
      t = fs.readFileSync(ordenes, 'utf8');
      fs.unlinkSync(ordenes);
    } catch {
      return;
    }
    G.leerLineas(t.split('\n').filter((l) => l.length > 0), aplicar);
  }, 100);
  const conPagina = (acc) => {
    process.stdin.on('data', (trozo) => {
      const c = G.cortarLineas(pendiente, trozo.toString('utf8'));
      pendiente = c.resto;
      G.leerLineas(c.lineas, (m) => G.atenderLinea(m, acc));
    });
    process.stdin.on('end', () => fin());
  };

  if (!fs.existsSync(enEstado('web-chromium'))) {
    // The fake page: orders {"mensaje": text} post a text, {"cerrarVentana":
    // true} is the person's close.
    conPagina(acciones);
    leerOrdenes((o) => {
      if (o && typeof o.mensaje === 'string') escribir({ tipo: 'mensaje', texto: o.mensaje });
      if (o && o.cerrarVentana) escribir({ tipo: 'cerrarPedido' });
    });
    escribir({ tipo: 'lista' });
    return;
  }
  chromiumWeb(G, CONFIG, escribir, acciones, conPagina, (f) => { fin = f; });
}

// The app window in headless Chromium: CONFIG.carpeta served on a private
// origin by the script's own path and type functions, the page's message
// handler installed before any page script, posts of that origin only
// relayed, "enviar" through the script's own receive call, a closed page as
// the person's close. The DevTools address goes to chromium-devtools once the
// page has loaded.
async function chromiumWeb(G, CONFIG, escribir, acciones, conPagina, alTerminar) {
  const raiz = path.join(__dirname, '..', 'js', 'node_modules', 'playwright-core');
  const { chromium } = require(raiz);
  const ORIGEN = 'http://kobrel.local/';
  const OTRO = 'http://otro.local/';  // the same folder, for a frame of another origin
  const datos = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'kobrel-web-'));
  const contexto = await chromium.launchPersistentContext(datos, {
    executablePath: process.env.KOBREL_CHROMIUM || 'chromium',
    headless: true,
    chromiumSandbox: false,
    timeout: 0,
    args: ['--remote-debugging-port=0'],
  });
  let cerrando = false;
  const terminar = async () => {
    cerrando = true;
    try {
      await contexto.close();
    } catch {}
    fs.rmSync(datos, { recursive: true, force: true });
    process.exit(0);
  };
  alTerminar(() => { terminar(); });
  const servir = (r) => {
    const camino = new URL(r.request().url()).pathname;
    const res = G.responder(CONFIG.carpeta, camino, (f) => {
      try {
        return fs.statSync(f).isFile() ? fs.readFileSync(f) : null;
      } catch {
        return null;
      }
    });
    return r.fulfill({ status: res.estado, headers: { 'Content-Type': res.tipo }, body: res.cuerpo === null ? '' : res.cuerpo });
  };
  await contexto.route(ORIGEN + '**', servir);
  await contexto.route(OTRO + '**', servir);
  await contexto.exposeBinding('__kobrelPublicar', (fuente, texto) => {
    const direccion = fuente.frame.url();
    if (G.esDeLaCasa(direccion, ORIGEN)) escribir({ tipo: 'mensaje', texto });
    else registrar('web.log', { rehusado: direccion });
  });
  await contexto.addInitScript(() => {
    const publicar = window.__kobrelPublicar;
    window.webkit = { messageHandlers: { kobrel: { postMessage: (t) => { publicar(t); } } } };
  });
  const pagina = contexto.pages()[0] || (await contexto.newPage());
  pagina.on('close', () => { if (!cerrando) escribir({ tipo: 'cerrarPedido' }); });
  conPagina({
    enviar: (json) => {
      acciones.enviar(json);
      pagina.evaluate(G.llamadaDeRecibir(json)).catch(() => {});
    },
    copiar: acciones.copiar,
    delante: acciones.delante,
    cerrar: () => {
      fs.appendFileSync(enEstado('web.log'), JSON.stringify({ cerrar: true }) + '\n');
      escribir({ tipo: 'cerrada' });
      terminar();
    },
  });
  escribir({ tipo: 'lista' });
  // A test attaches a client of its own through the DevTools address. A
  // client that attaches while a frame of another origin is still being
  // created makes Chromium take that frame from this one (the frame then
  // runs without this page's script and binding, or its posts are lost), so
  // the address is written once the page has loaded, frames and all; at once
  // when the page stays blank for the test to load.
  if (!fs.existsSync(enEstado('web-quieta'))) await pagina.goto(ORIGEN + CONFIG.pagina, { timeout: 0 }).catch(() => {});
  const puerto = fs.readFileSync(path.join(datos, 'DevToolsActivePort'), 'utf8').split('\n');
  const temporal = enEstado('chromium-devtools.nuevo');
  fs.writeFileSync(temporal, 'http://127.0.0.1:' + puerto[0].trim() + '\n');
  fs.renameSync(temporal, enEstado('chromium-devtools'));
}

const argumentos = process.argv.slice(2);
if (argumentos[2] === '-e') {
  dialogo(argumentos[3], argumentos.slice(4));
} else {
  const texto = fs.readFileSync(argumentos[2], 'utf8');
  if (texto.startsWith('var CONFIG = ')) web(argumentos[2], texto);
  else ventana(argumentos[2]);
}
