// The app window: a window with a web view showing the page folder
// CONFIG.carpeta over the scheme "kobrel:", and the relay of texts between
// the page and the program, one JSON object a line over standard input and
// output. The program writes "var CONFIG = {...};" before this text.
//
// Everything above `run` is plain JavaScript without the system's classes:
// the served path and its type, the cutting of input into lines, the
// handling of the program's lines and the call that hands a text to the
// page. `run` alone touches Cocoa.

var CASA = 'kobrel://local/';
var TIPOS = {
  html: 'text/html',
  js: 'text/javascript',
  css: 'text/css',
  json: 'application/json',
  svg: 'image/svg+xml',
  ttf: 'font/ttf',
  md: 'text/markdown',
  txt: 'text/plain',
  png: 'image/png',
};

// The path of a requested address as a path in the folder: "/" when it has
// none, its percent escapes decoded, and "/" (nothing to serve) when it
// holds ".." anywhere or cannot be decoded.
function rutaPedida(camino) {
  var ruta;
  try {
    ruta = decodeURIComponent(camino || '/');
  } catch (e) {
    return '/';
  }
  if (ruta === '' || ruta.indexOf('..') >= 0) return '/';
  return ruta;
}

// The "Content-Type" of a path: by the text after its last ".", in lower
// case.
function tipoDeRuta(ruta) {
  var nombre = ruta.slice(ruta.lastIndexOf('/') + 1);
  var punto = nombre.lastIndexOf('.');
  var ext = punto >= 0 ? nombre.slice(punto + 1).toLowerCase() : '';
  var tipo = Object.prototype.hasOwnProperty.call(TIPOS, ext) ? TIPOS[ext] : 'application/octet-stream';
  return tipo + '; charset=utf-8';
}

// The answer to a request of path `camino` (raw, as in the address): its
// status, type and body; `leer(rutaCompleta)` gives the file's bytes, or null
// when it cannot be read.
function responder(carpeta, camino, leer) {
  var ruta = rutaPedida(camino);
  var cuerpo = ruta === '/' ? null : leer(carpeta + ruta);
  return {
    estado: cuerpo === null || cuerpo === undefined ? 404 : 200,
    tipo: tipoDeRuta(ruta),
    cuerpo: cuerpo === null || cuerpo === undefined ? null : cuerpo,
  };
}

// Only frames of the page folder may talk to the program.
function esDeLaCasa(direccion, casa) {
  return typeof direccion === 'string' && direccion.indexOf(casa || CASA) === 0;
}

// The script that hands `texto` to the page: the text as a string literal,
// never pasted into the script.
function llamadaDeRecibir(texto) {
  var literal = JSON.stringify(String(texto)).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
  return 'kobrelRecibir(' + literal + ')';
}

// Adds a chunk of input to the pending text; returns the complete lines
// (empty ones dropped) and what is left.
function cortarLineas(pendiente, trozo) {
  var partes = (pendiente + trozo).split('\n');
  var resto = partes.pop();
  return {
    lineas: partes.filter(function (l) { return l.length > 0; }),
    resto: resto,
  };
}

// Each line parsed and handled on its own: a line that is not JSON is
// dropped, and a line whose handling fails does not keep the next ones from
// being handled. The first failure is thrown once every line has been
// handled, so that the scripting host reports it on standard error.
function leerLineas(lineas, atender) {
  var fallo = null;
  lineas.forEach(function (l) {
    var m;
    try {
      m = JSON.parse(l);
    } catch (e) {
      return;
    }
    try {
      atender(m);
    } catch (e) {
      if (fallo === null) fallo = e;
    }
  });
  if (fallo !== null) throw fallo;
}

// One line of the program, to the window's actions.
function atenderLinea(m, acciones) {
  if (m === null || typeof m !== 'object') return;
  switch (m.tipo) {
    case 'enviar':
      acciones.enviar(typeof m.json === 'string' ? m.json : '');
      break;
    case 'copiar':
      acciones.copiar(typeof m.texto === 'string' ? m.texto : '');
      break;
    case 'delante':
      acciones.delante();
      break;
    case 'cerrar':
      acciones.cerrar();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Everything below runs under osascript only.

function run() {
  ObjC.import('Cocoa');
  ObjC.import('WebKit');
  ObjC.import('stdlib');

  var app = $.NSApplication.sharedApplication;
  app.setActivationPolicy(0);

  var TIPO_TEXTO = typeof $.NSPasteboardTypeString !== 'undefined' && $.NSPasteboardTypeString ? $.NSPasteboardTypeString : 'public.utf8-plain-text';
  var AVISO_DATOS = typeof $.NSFileHandleDataAvailableNotification !== 'undefined' && $.NSFileHandleDataAvailableNotification ? $.NSFileHandleDataAvailableNotification : 'NSFileHandleDataAvailableNotification';
  var salida = $.NSFileHandle.fileHandleWithStandardOutput;
  var entrada = $.NSFileHandle.fileHandleWithStandardInput;
  var pendiente = '';
  var cerrando = false;
  var ventana = null;
  var vista = null;

  function escribir(objeto) {
    salida.writeData($.NSString.alloc.initWithUTF8String(JSON.stringify(objeto) + '\n').dataUsingEncoding(4));
  }

  function leerArchivo(ruta) {
    var datos = $.NSData.dataWithContentsOfFile(ruta);
    return datos && !datos.isNil() ? datos : null;
  }

  function alFrente() {
    app.activateIgnoringOtherApps(true);
    ventana.makeKeyAndOrderFront(null);
  }

  var acciones = {
    enviar: function (json) {
      vista.evaluateJavaScriptCompletionHandler(llamadaDeRecibir(json), null);
    },
    copiar: function (texto) {
      // This computer only, marked as concealed: clipboard managers and the
      // person's other devices do not get it.
      var tabla = $.NSPasteboard.generalPasteboard;
      tabla.prepareForNewContentsWithOptions(1);
      if (tabla.setStringForType(texto, TIPO_TEXTO)) tabla.setStringForType('', 'org.nspasteboard.ConcealedType');
    },
    delante: alFrente,
    cerrar: function () {
      cerrando = true;
      ventana.performClose(null);
      app.terminate(null);
    },
  };

  ObjC.registerSubclass({
    name: 'KobrelEsquema',
    protocols: ['WKURLSchemeHandler'],
    methods: {
      'webView:startURLSchemeTask:': {
        types: ['void', ['id', 'id']],
        implementation: function (v, tarea) {
          var url = tarea.request.URL;
          var camino = ObjC.unwrap(url.path) || '/';
          var r = responder(CONFIG.carpeta, camino, leerArchivo);
          var respuesta = $.NSHTTPURLResponse.alloc.initWithURLStatusCodeHTTPVersionHeaderFields(url, r.estado, 'HTTP/1.1', $({ 'Content-Type': r.tipo }));
          tarea.didReceiveResponse(respuesta);
          tarea.didReceiveData(r.cuerpo === null ? $.NSData.data : r.cuerpo);
          tarea.didFinish;
        },
      },
      'webView:stopURLSchemeTask:': { types: ['void', ['id', 'id']], implementation: function () {} },
    },
  });

  ObjC.registerSubclass({
    name: 'KobrelMensajero',
    protocols: ['WKScriptMessageHandler'],
    methods: {
      'userContentController:didReceiveScriptMessage:': {
        types: ['void', ['id', 'id']],
        implementation: function (c, mensaje) {
          var direccion = ObjC.unwrap(mensaje.frameInfo.request.URL.absoluteString);
          if (!esDeLaCasa(direccion)) return;
          escribir({ tipo: 'mensaje', texto: ObjC.deepUnwrap(mensaje.body) });
        },
      },
    },
  });

  ObjC.registerSubclass({
    name: 'KobrelVentana',
    methods: {
      'windowShouldClose:': {
        types: ['bool', ['id']],
        implementation: function () {
          if (cerrando) return true;
          escribir({ tipo: 'cerrarPedido' });
          return false;
        },
      },
      'windowWillClose:': {
        types: ['void', ['id']],
        implementation: function () {
          escribir({ tipo: 'cerrada' });
          app.terminate(null);
        },
      },
      'datos:': {
        types: ['void', ['id']],
        implementation: function () {
          var datos = entrada.availableData;
          if (datos.length === 0) $.exit(0);
          try {
            var trozo = ObjC.unwrap($.NSString.alloc.initWithDataEncoding(datos, 4)) || '';
            var c = cortarLineas(pendiente, trozo);
            pendiente = c.resto;
            leerLineas(c.lineas, function (m) { atenderLinea(m, acciones); });
          } finally {
            entrada.waitForDataInBackgroundAndNotify;
          }
        },
      },
    },
  });
  var delegado = $.KobrelVentana.alloc.init;

  // The menus: without "Edición" copy and paste do not work in the page's
  // boxes; "Salir de Kobrel" goes through the window's close.
  var menu = $.NSMenu.alloc.init;
  var deLaApp = $.NSMenuItem.alloc.init;
  menu.addItem(deLaApp);
  var kobrel = $.NSMenu.alloc.initWithTitle('Kobrel');
  kobrel.addItem($.NSMenuItem.alloc.initWithTitleActionKeyEquivalent('Ocultar Kobrel', 'hide:', 'h'));
  var salir = $.NSMenuItem.alloc.initWithTitleActionKeyEquivalent('Salir de Kobrel', 'performClose:', 'q');
  kobrel.addItem(salir);
  deLaApp.submenu = kobrel;
  var deEdicion = $.NSMenuItem.alloc.init;
  menu.addItem(deEdicion);
  var edicion = $.NSMenu.alloc.initWithTitle('Edición');
  [['Deshacer', 'undo:', 'z'], ['Cortar', 'cut:', 'x'], ['Copiar', 'copy:', 'c'], ['Pegar', 'paste:', 'v'], ['Seleccionar todo', 'selectAll:', 'a']].forEach(function (e) {
    edicion.addItem($.NSMenuItem.alloc.initWithTitleActionKeyEquivalent(e[0], e[1], e[2]));
  });
  deEdicion.submenu = edicion;
  app.mainMenu = menu;

  var configuracion = $.WKWebViewConfiguration.alloc.init;
  configuracion.setURLSchemeHandlerForURLScheme($.KobrelEsquema.alloc.init, 'kobrel');
  configuracion.userContentController.addScriptMessageHandlerName($.KobrelMensajero.alloc.init, 'kobrel');

  ventana = $.NSWindow.alloc.initWithContentRectStyleMaskBackingDefer($.NSMakeRect(0, 0, CONFIG.ancho, CONFIG.alto), 1 | 2 | 4 | 8, 2, false);
  salir.target = ventana;
  ventana.title = CONFIG.titulo;
  ventana.appearance = $.NSAppearance.appearanceNamed('NSAppearanceNameDarkAqua');
  var n = parseInt(String(CONFIG.fondo || '#000000').slice(1), 16) || 0;
  ventana.backgroundColor = $.NSColor.colorWithSRGBRedGreenBlueAlpha(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, 1);
  ventana.minSize = $.NSMakeSize(720, 500);
  ventana.releasedWhenClosed = false;
  ventana.delegate = delegado;
  ventana.center;

  vista = $.WKWebView.alloc.initWithFrameConfiguration(ventana.contentView.bounds, configuracion);
  vista.autoresizingMask = 2 | 16;
  vista.setValueForKey(false, 'drawsBackground');
  if (CONFIG.depurar && vista.respondsToSelector('setInspectable:')) vista.inspectable = true;
  ventana.contentView.addSubview(vista);
  vista.loadRequest($.NSURLRequest.requestWithURL($.NSURL.URLWithString(CASA + CONFIG.pagina)));

  $.NSNotificationCenter.defaultCenter.addObserverSelectorNameObject(delegado, 'datos:', AVISO_DATOS, entrada);
  entrada.waitForDataInBackgroundAndNotify;

  alFrente();
  escribir({ tipo: 'lista' });
  app.run;
}
