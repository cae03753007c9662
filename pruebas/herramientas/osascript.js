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

const argumentos = process.argv.slice(2);
if (argumentos[2] === '-e') {
  dialogo(argumentos[3], argumentos.slice(4));
} else {
  ventana(argumentos[2]);
}
