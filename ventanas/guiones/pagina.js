// The page windows' script (JavaScript for Automation). The program puts
// "var ASPECTO = " (the look) and, for the canvas window, "var TITULO = "
// before it, runs it with osascript and speaks with it one JSON object per
// line: pages down on standard input, events up on standard output.
//
// Everything above the line that says so is plain JavaScript without the
// system's classes: the page model, the layout arithmetic, the mirror, the
// orders and the cutting of input into lines. Below it, `run` and the steps
// it calls touch Cocoa.

var ANCHO = 560;
var MARGEN = 28;
var ANCHO_VENTANA = ANCHO + 2 * MARGEN;
var DERECHA = MARGEN + ANCHO;
var MARCAS = { haciendo: '\u2026', hecho: '\u2713', mal: '\u2717' };
var COLORES_DE_PASO = { haciendo: 'tinta', hecho: 'maquina', mal: 'mal' };

function marcaDePaso(estado) {
  return MARCAS[estado] || '\u00b7';
}

function colorDePaso(estado) {
  return COLORES_DE_PASO[estado] || 'tinta_tenue';
}

// A box's size: lines, height of its text and of its frame, and how far the
// next element moves down.
function medidaDeCaja(el) {
  var lineas, alto;
  if (el.soloLeer) {
    lineas = Math.max(el.lineas || 0, 3);
    alto = 17 * lineas + 4;
  } else {
    lineas = el.lineas || 1;
    alto = 20 * lineas + 4;
  }
  return { lineas: lineas, alto: alto, marco: alto + 18, avance: alto + 30 };
}

// The twelve words in cells of three to a row, relative to the frame's top.
function celdasDePalabras(palabras) {
  var columna = (ANCHO - 28) / 3;
  return (palabras || []).map(function (p, i) {
    var numero = String(i + 1) + '.';
    while (numero.length < 4) numero += ' ';
    return {
      x: 44 + (i % 3) * columna,
      y: 10 + Math.floor(i / 3) * 26,
      ancho: columna - 8,
      texto: numero + p,
    };
  });
}

function anchoDeBoton(ajustado) {
  return Math.max(110, ajustado + 28);
}

// Where each button of a row goes, given its fitted label width, from the
// row's top `y`; and the y after the row.
function filaDeBotones(ajustados, y) {
  var x = MARGEN;
  var sitios = ajustados.map(function (a) {
    var ancho = anchoDeBoton(a);
    if (x > MARGEN && x + ancho > DERECHA) {
      x = MARGEN;
      y += 42;
    }
    var sitio = { x: x, y: y, ancho: ancho, alto: 34 };
    x += ancho + 8;
    return sitio;
  });
  return { sitios: sitios, fin: y + 50 };
}

// The page as the script keeps it: what the mirror shows and what events
// report. `medir(texto, ancho, uso)` gives a label's height; `ajustar(texto)`
// a button label's fitted width.
function disponer(mensaje, medir, ajustar) {
  var pagina = {
    titulo: mensaje.titulo || '',
    piezas: [],
    textos: [],
    palabras: [],
    resumen: null,
    botones: [],
    cajas: {},
    ordenDeCajas: [],
    casillas: {},
    ordenDeCasillas: [],
    ocupada: !!mensaje.ocupado,
    alto: 0,
  };
  var y = 24;
  (mensaje.elementos || []).forEach(function (el) {
    var h;
    switch (el.tipo) {
      case 'titulo':
      case 'texto':
        h = Math.ceil(medir(el.texto || '', ANCHO, el.tipo === 'titulo' ? 'titulo' : 'texto'));
        pagina.piezas.push({ el: el, x: MARGEN, y: y, ancho: ANCHO, alto: h });
        pagina.textos.push(el.texto || '');
        if (el.tipo === 'texto' && el.resumen && pagina.resumen === null) pagina.resumen = el.texto || '';
        y += h + 12;
        break;
      case 'paso': {
        var linea = marcaDePaso(el.estado) + '  ' + (el.texto || '');
        h = Math.ceil(medir(linea, ANCHO, 'texto'));
        pagina.piezas.push({ el: el, x: MARGEN, y: y, ancho: ANCHO, alto: h, texto: linea, color: colorDePaso(el.estado) });
        pagina.textos.push(linea);
        y += h + 12;
        break;
      }
      case 'casilla':
        h = Math.ceil(medir(el.texto || '', 530, 'texto'));
        pagina.piezas.push({ el: el, x: MARGEN, y: y, ancho: 22, alto: 20, etiqueta: { x: 58, ancho: 530, alto: h } });
        if (el.id !== undefined) {
          if (!(el.id in pagina.casillas)) pagina.ordenDeCasillas.push(el.id);
          pagina.casillas[el.id] = !!el.marcado;
        }
        pagina.textos.push({ casilla: el.id, texto: el.texto || '' });
        y += Math.max(h, 20) + 10;
        break;
      case 'palabras':
        pagina.piezas.push({ el: el, x: MARGEN, y: y, ancho: ANCHO, alto: 124, celdas: celdasDePalabras(el.palabras) });
        pagina.palabras = pagina.palabras.concat(el.palabras || []);
        y += 136;
        break;
      case 'qr':
        pagina.piezas.push({ el: el, x: MARGEN, y: y, ancho: 220, alto: 220 });
        pagina.textos.push('[QR]');
        y += 232;
        break;
      case 'caja': {
        var m = medidaDeCaja(el);
        pagina.piezas.push({ el: el, x: MARGEN, y: y, ancho: ANCHO, alto: m.marco, dentro: { x: 40, y: y + 9, ancho: 536, alto: m.alto } });
        if (el.id !== undefined) {
          if (!(el.id in pagina.cajas)) pagina.ordenDeCajas.push(el.id);
          pagina.cajas[el.id] = el.texto || '';
        }
        y += m.avance;
        break;
      }
      case 'botones': {
        var botones = el.botones || [];
        var fila = filaDeBotones(botones.map(function (b) { return ajustar(b.texto || ''); }), y);
        botones.forEach(function (b, i) {
          pagina.botones.push({ id: b.id || '', texto: b.texto || '', principal: i === 0, activo: !pagina.ocupada, sitio: fila.sitios[i] });
        });
        y = fila.fin;
        break;
      }
      default:
        break;
    }
  });
  pagina.alto = y + 8;
  return pagina;
}

// The texts as the mirror lists them: check boxes with their state.
function textosDelEspejo(pagina) {
  return pagina.textos.map(function (t) {
    if (typeof t === 'string') return t;
    return (pagina.casillas[t.casilla] ? '[x] ' : '[ ] ') + t.texto;
  });
}

function mapaEnOrden(orden, valores) {
  var m = {};
  orden.forEach(function (k) { m[k] = valores[k]; });
  return m;
}

// The mirror's object, its keys in their order.
function espejo(pagina, tituloDeVentana) {
  return {
    titulo: tituloDeVentana,
    textos: textosDelEspejo(pagina),
    palabras: pagina.palabras.slice(),
    resumen: pagina.resumen === null ? '' : pagina.resumen,
    botones: pagina.botones.map(function (b) { return { texto: b.texto, activo: b.activo }; }),
    cajas: mapaEnOrden(pagina.ordenDeCajas, pagina.cajas),
    casillas: mapaEnOrden(pagina.ordenDeCasillas, pagina.casillas),
    ocupada: pagina.ocupada,
  };
}

function tituloDeVentana(base, titulo) {
  return 'Kobrel \u00b7 ' + (titulo || base);
}

// The event of a press of button `id`.
function sucesoDeBoton(pagina, id) {
  return {
    tipo: 'boton',
    id: id,
    cajas: mapaEnOrden(pagina.ordenDeCajas, pagina.cajas),
    casillas: mapaEnOrden(pagina.ordenDeCasillas, pagina.casillas),
  };
}

// Makes the page busy: every button disabled.
function ocupar(pagina) {
  pagina.ocupada = true;
  pagina.botones.forEach(function (b) { b.activo = false; });
}

// One line of the orders file, applied in the order escribir, marcar,
// pulsar. Returns what the page must do: boxes written, check boxes
// clicked, and the events of the buttons pressed (enabled ones only).
function aplicarOrden(pagina, orden) {
  var hecho = { escritas: [], marcadas: [], sucesos: [] };
  if (orden === null || typeof orden !== 'object') return hecho;
  if (typeof orden.escribir === 'string' && orden.escribir in pagina.cajas) {
    pagina.cajas[orden.escribir] = typeof orden.texto === 'string' ? orden.texto : '';
    hecho.escritas.push(orden.escribir);
  }
  if (typeof orden.marcar === 'string' && orden.marcar in pagina.casillas && !pagina.ocupada) {
    pagina.casillas[orden.marcar] = !pagina.casillas[orden.marcar];
    hecho.marcadas.push(orden.marcar);
  }
  if (typeof orden.pulsar === 'string') {
    pagina.botones.forEach(function (b) {
      if (b.activo && b.texto === orden.pulsar) hecho.sucesos.push(sucesoDeBoton(pagina, b.id));
    });
  }
  return hecho;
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

// ---------------------------------------------------------------------------
// Everything below runs under osascript only. `run` makes the window's state
// `w` and goes through the start-up in named steps; every step and handler
// takes `w`:
//   aspecto, base (the base title), app, rutaEspejo, rutaOrdenes,
//   tipoTexto, avisoDatos, salida, entrada: set once at start-up;
//   receptor, ventana: the receiver of every action and the window;
//   pagina: the page model (null before the first page); vistas: the views
//   that events read; primera: the first page still to come; pendiente:
//   input not yet cut into a line.
// All of it runs on the script's one main loop.

var LETRAS = {
  titulo: ['Marcellus', 400, 24],
  grande: ['IBM Plex Mono', 400, 15],
  boton: ['IBM Plex Mono', 500, 13],
  texto: ['IBM Plex Sans', 400, 13.5],
  leer: ['IBM Plex Mono', 400, 12],
};

function run() {
  ObjC.import('Cocoa');
  ObjC.import('stdlib');

  var w = {
    aspecto: typeof ASPECTO === 'undefined' ? { colores: {}, letras: [] } : ASPECTO,
    base: typeof TITULO === 'undefined' ? 'Tus dispositivos' : TITULO,
    app: $.NSApplication.sharedApplication,
  };
  prepararAplicacion(w);
  leerEntorno(w);
  ObjC.registerSubclass({ name: 'KobrelVolteada', superclass: 'NSView', methods: { isFlipped: { types: ['bool', []], implementation: function () { return true; } } } });
  w.pagina = null;
  w.vistas = { botones: [], cajas: {}, casillas: {}, resumen: null };
  w.primera = true;
  w.pendiente = '';
  w.salida = $.NSFileHandle.fileHandleWithStandardOutput;
  w.entrada = $.NSFileHandle.fileHandleWithStandardInput;
  registrarReceptor(w);
  w.receptor = $.KobrelReceptor.alloc.init;
  ponerMenu(w.app);
  hacerVentana(w);
  escuchar(w);
  escribir(w, { tipo: 'lista' });
  w.app.run;
}

// ---- Start-up steps ----

// An accessory app (no Dock icon), the look's fonts for this process only
// (one that fails is skipped), the dark appearance.
function prepararAplicacion(w) {
  w.app.setActivationPolicy(1);
  (w.aspecto.letras || []).forEach(function (l) {
    try {
      $.CTFontManagerRegisterFontsForURL($.NSURL.fileURLWithPath(l.ruta), 1, null);
    } catch (e) {}
  });
  w.app.appearance = $.NSAppearance.appearanceNamed('NSAppearanceNameDarkAqua');
}

// The test hooks' paths, and the two named values with their fallback text.
function leerEntorno(w) {
  function entorno(nombre) {
    var v = $.getenv(nombre);
    return v ? ObjC.unwrap(v) || '' : '';
  }
  w.rutaEspejo = entorno('KOBREL_VENTANA_ESPEJO');
  w.rutaOrdenes = entorno('KOBREL_VENTANA_ORDENES');
  w.tipoTexto = typeof $.NSPasteboardTypeString !== 'undefined' && $.NSPasteboardTypeString ? $.NSPasteboardTypeString : 'public.utf8-plain-text';
  w.avisoDatos = typeof $.NSFileHandleDataAvailableNotification !== 'undefined' && $.NSFileHandleDataAvailableNotification ? $.NSFileHandleDataAvailableNotification : 'NSFileHandleDataAvailableNotification';
}

// The receiver of button presses, check-box clicks, input, the orders'
// timer and the window's delegate questions.
function registrarReceptor(w) {
  ObjC.registerSubclass({
    name: 'KobrelReceptor',
    methods: {
      'pulsar:': { types: ['void', ['id']], implementation: function (b) { pulsarBoton(w, b.tag); } },
      'marcar:': { types: ['void', ['id']], implementation: function () { escribirEspejo(w); } },
      'datos:': { types: ['void', ['id']], implementation: function () { leerEntrada(w); } },
      'reloj:': { types: ['void', ['id']], implementation: function () { aplicarOrdenes(w); } },
      'windowShouldClose:': { types: ['bool', ['id']], implementation: function () { return w.pagina === null || !w.pagina.ocupada; } },
      'windowWillClose:': {
        types: ['void', ['id']],
        implementation: function () {
          escribir(w, { tipo: 'cerrada' });
          $.exit(0);
        },
      },
    },
  });
}

// A main menu whose one item holds "Edición": without it the editing
// shortcuts do not work in the boxes.
function ponerMenu(app) {
  var menu = $.NSMenu.alloc.init;
  var item = $.NSMenuItem.alloc.init;
  menu.addItem(item);
  var edicion = $.NSMenu.alloc.initWithTitle('Edición');
  [['Deshacer', 'undo:', 'z'], ['Cortar', 'cut:', 'x'], ['Copiar', 'copy:', 'c'], ['Pegar', 'paste:', 'v'], ['Seleccionar todo', 'selectAll:', 'a']].forEach(function (e) {
    edicion.addItem($.NSMenuItem.alloc.initWithTitleActionKeyEquivalent(e[0], e[1], e[2]));
  });
  item.submenu = edicion;
  app.mainMenu = menu;
}

// The window, not shown until the first page.
function hacerVentana(w) {
  var ventana = $.NSWindow.alloc.initWithContentRectStyleMaskBackingDefer($.NSMakeRect(0, 0, ANCHO_VENTANA, 400), 1 | 2 | 4, 2, false);
  w.ventana = ventana;
  ventana.title = tituloDeVentana(w.base, '');
  ventana.appearance = $.NSAppearance.appearanceNamed('NSAppearanceNameDarkAqua');
  ventana.backgroundColor = colorDe(w, 'papel');
  ventana.releasedWhenClosed = false;
  ventana.delegate = w.receptor;
  ventana.autorecalculatesKeyViewLoop = true;
}

// Told when input is there; the orders' timer when its path is set.
function escuchar(w) {
  $.NSNotificationCenter.defaultCenter.addObserverSelectorNameObject(w.receptor, 'datos:', w.avisoDatos, w.entrada);
  w.entrada.waitForDataInBackgroundAndNotify;
  if (w.rutaOrdenes) $.NSTimer.scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(0.3, w.receptor, 'reloj:', null, true);
}

// ---- Look: colours, letters, labels, frames and buttons ----

function colorDe(w, nombre) {
  var hex = (w.aspecto.colores || {})[nombre] || '#000000';
  var n = parseInt(hex.slice(1), 16);
  return $.NSColor.colorWithSRGBRedGreenBlueAlpha(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, 1);
}

function letraDe(w, uso) {
  var d = LETRAS[uso];
  var hallada = (w.aspecto.letras || []).filter(function (l) { return l.familia === d[0] && l.grosor === d[1]; })[0];
  var f = hallada ? $.NSFont.fontWithNameSize(hallada.postscript, d[2]) : null;
  if (f && !f.isNil()) return f;
  if (d[0] === 'IBM Plex Mono') return $.NSFont.monospacedSystemFontOfSizeWeight(d[2], d[1] > 400 ? 0.23 : 0);
  return $.NSFont.systemFontOfSize(d[2]);
}

function etiqueta(w, texto, uso, ancho, colorNombre) {
  var l = $.NSTextField.wrappingLabelWithString(texto);
  l.font = letraDe(w, uso);
  l.textColor = colorDe(w, colorNombre);
  l.selectable = false;
  l.preferredMaxLayoutWidth = ancho;
  return l;
}

function vestirBoton(w, b, principal, activo) {
  b.bordered = false;
  b.wantsLayer = true;
  b.layer.cornerRadius = 9;
  b.layer.borderWidth = 1;
  b.layer.borderColor = (activo ? colorDe(w, principal ? 'boton' : 'borde') : colorDe(w, 'linea')).CGColor;
  b.layer.backgroundColor = (activo && principal ? colorDe(w, 'boton') : $.NSColor.clearColor).CGColor;
  var tinta = !activo ? 'tinta_tenue' : principal ? 'sobre_boton' : 'tinta';
  b.attributedTitle = $.NSAttributedString.alloc.initWithStringAttributes(b.title, $({ NSFont: letraDe(w, 'boton'), NSColor: colorDe(w, tinta) }));
  b.enabled = activo;
}

function marco(w, x, y, ancho, alto) {
  var c = $.NSBox.alloc.initWithFrame($.NSMakeRect(x, y, ancho, alto));
  c.boxType = 4;
  c.titlePosition = 0;
  c.borderColor = colorDe(w, 'linea');
  c.fillColor = colorDe(w, 'superficie');
  c.cornerRadius = 10;
  return c;
}

// ---- Drawing a page ----

function dibujar(w, m) {
  var medir = function (texto, ancho, uso) {
    return etiqueta(w, texto, uso, ancho, 'tinta').fittingSize.height;
  };
  var ajustar = function (texto) {
    var b = $.NSButton.buttonWithTitleTargetAction(texto, null, null);
    b.font = letraDe(w, 'boton');
    return b.fittingSize.width;
  };
  w.pagina = disponer(m, medir, ajustar);
  w.vistas = { botones: [], cajas: {}, casillas: {}, resumen: null };
  var vista = $.KobrelVolteada.alloc.initWithFrame($.NSMakeRect(0, 0, ANCHO_VENTANA, w.pagina.alto));
  w.pagina.piezas.forEach(function (p) { ponerPieza(w, vista, p); });
  ponerBotones(w, vista);
  var ventana = w.ventana;
  ventana.contentView = vista;
  ventana.setContentSize($.NSMakeSize(ANCHO_VENTANA, w.pagina.alto));
  ventana.title = tituloDeVentana(w.base, m.titulo);
  if (w.primera) {
    w.primera = false;
    ventana.center;
    alFrente(w);
  }
  if (m.foco && w.vistas.cajas[m.foco]) ventana.makeFirstResponder(w.vistas.cajas[m.foco]);
  escribirEspejo(w);
}

// The views of one placed element (buttons apart).
function ponerPieza(w, vista, p) {
  var el = p.el;
  var v;
  switch (el.tipo) {
    case 'titulo':
    case 'texto':
      v = etiqueta(w, el.texto || '', el.tipo === 'titulo' ? 'titulo' : 'texto', p.ancho, el.tipo === 'texto' ? 'tinta_suave' : 'tinta');
      v.frame = $.NSMakeRect(p.x, p.y, p.ancho, p.alto);
      if (el.tipo === 'texto' && el.resumen && w.vistas.resumen === null) w.vistas.resumen = v;
      vista.addSubview(v);
      break;
    case 'paso':
      v = etiqueta(w, p.texto, 'texto', p.ancho, p.color);
      v.frame = $.NSMakeRect(p.x, p.y, p.ancho, p.alto);
      vista.addSubview(v);
      break;
    case 'casilla': {
      var c = $.NSButton.checkboxWithTitleTargetAction('', w.receptor, 'marcar:');
      c.frame = $.NSMakeRect(p.x, p.y, p.ancho, p.alto);
      c.state = el.marcado ? 1 : 0;
      c.enabled = !w.pagina.ocupada;
      if (el.id !== undefined) w.vistas.casillas[el.id] = c;
      vista.addSubview(c);
      v = etiqueta(w, el.texto || '', 'texto', p.etiqueta.ancho, 'tinta');
      v.frame = $.NSMakeRect(p.etiqueta.x, p.y, p.etiqueta.ancho, p.etiqueta.alto);
      vista.addSubview(v);
      break;
    }
    case 'palabras':
      vista.addSubview(marco(w, p.x, p.y, p.ancho, p.alto));
      p.celdas.forEach(function (c) {
        var l = etiqueta(w, c.texto, 'grande', c.ancho, 'tinta');
        l.selectable = true;
        l.frame = $.NSMakeRect(c.x, p.y + c.y, c.ancho, 26);
        vista.addSubview(l);
      });
      break;
    case 'qr': {
      var datos = $.NSData.alloc.initWithBase64EncodedStringOptions(el.png || '', 0);
      var imagen = $.NSImageView.alloc.initWithFrame($.NSMakeRect(p.x, p.y, 220, 220));
      imagen.image = $.NSImage.alloc.initWithData(datos);
      imagen.imageScaling = 3;
      imagen.wantsLayer = true;
      imagen.layer.backgroundColor = $.NSColor.whiteColor.CGColor;
      vista.addSubview(imagen);
      break;
    }
    case 'caja':
      vista.addSubview(marco(w, p.x, p.y, p.ancho, p.alto));
      ponerCaja(w, vista, el, p.dentro);
      break;
    case 'botones':
      break;
  }
}

// A box inside its frame `d`: a read-only text view in a scroll view, or an
// editable text field.
function ponerCaja(w, vista, el, d) {
  if (el.soloLeer) {
    var rollo = $.NSScrollView.alloc.initWithFrame($.NSMakeRect(d.x, d.y, d.ancho, d.alto));
    rollo.hasVerticalScroller = true;
    rollo.drawsBackground = false;
    var tv = $.NSTextView.alloc.initWithFrame($.NSMakeRect(0, 0, d.ancho, d.alto));
    tv.string = el.texto || '';
    tv.editable = false;
    tv.selectable = true;
    tv.font = letraDe(w, 'leer');
    tv.textColor = colorDe(w, 'tinta');
    tv.drawsBackground = false;
    tv.textContainer.widthTracksTextView = true;
    rollo.documentView = tv;
    vista.addSubview(rollo);
    if (el.id !== undefined) w.vistas.cajas[el.id] = tv;
    return;
  }
  var campo = $.NSTextField.alloc.initWithFrame($.NSMakeRect(d.x, d.y, d.ancho, d.alto));
  campo.stringValue = el.texto || '';
  campo.font = letraDe(w, 'grande');
  campo.textColor = colorDe(w, 'tinta');
  campo.backgroundColor = colorDe(w, 'superficie');
  campo.bezeled = false;
  campo.bordered = false;
  campo.focusRingType = 1;
  if ((el.lineas || 1) > 1) {
    campo.usesSingleLineMode = false;
    campo.cell.wraps = true;
  }
  vista.addSubview(campo);
  if (el.id !== undefined) w.vistas.cajas[el.id] = campo;
}

function ponerBotones(w, vista) {
  w.pagina.botones.forEach(function (b, i) {
    var boton = $.NSButton.buttonWithTitleTargetAction(b.texto, w.receptor, 'pulsar:');
    boton.frame = $.NSMakeRect(b.sitio.x, b.sitio.y, b.sitio.ancho, b.sitio.alto);
    boton.tag = i;
    if (b.principal) boton.keyEquivalent = '\r';
    vestirBoton(w, boton, b.principal, b.activo);
    w.vistas.botones.push(boton);
    vista.addSubview(boton);
  });
}

function alFrente(w) {
  var ventana = w.ventana;
  ventana.makeKeyAndOrderFront(null);
  ventana.orderFrontRegardless;
  if (w.app.respondsToSelector('activate')) {
    w.app.activate;
  } else {
    w.app.activateIgnoringOtherApps(true);
  }
}

// ---- The program's messages and the person's actions ----

function escribir(w, objeto) {
  var datos = $.NSString.alloc.initWithUTF8String(JSON.stringify(objeto) + '\n').dataUsingEncoding(4);
  w.salida.writeData(datos);
}

// The mirror file, written whole through a file beside it.
function escribirEspejo(w) {
  if (!w.rutaEspejo || w.pagina === null) return;
  leerVistas(w);
  var texto = JSON.stringify(espejo(w.pagina, ObjC.unwrap(w.ventana.title)));
  var temporal = w.rutaEspejo + '.nuevo';
  $.NSFileManager.defaultManager.createFileAtPathContentsAttributes(temporal, $.NSString.alloc.initWithUTF8String(texto).dataUsingEncoding(4), $({ NSFilePosixPermissions: 384 }));
  $.NSFileManager.defaultManager.removeItemAtPathError(w.rutaEspejo, null);
  $.NSFileManager.defaultManager.moveItemAtPathToPathError(temporal, w.rutaEspejo, null);
}

// The boxes' and check boxes' current values into the page model.
function leerVistas(w) {
  if (w.pagina === null) return;
  Object.keys(w.vistas.cajas).forEach(function (id) {
    var v = w.vistas.cajas[id];
    w.pagina.cajas[id] = ObjC.unwrap(v.isKindOfClass($.NSTextView) ? v.string : v.stringValue) || '';
  });
  Object.keys(w.vistas.casillas).forEach(function (id) {
    w.pagina.casillas[id] = w.vistas.casillas[id].state === 1;
  });
}

function atender(w, m) {
  if (m === null || typeof m !== 'object') return;
  switch (m.tipo) {
    case 'pagina':
      dibujar(w, m);
      break;
    case 'resumen':
      if (w.vistas.resumen !== null) {
        w.vistas.resumen.stringValue = m.texto || '';
        w.pagina.resumen = m.texto || '';
        escribirEspejo(w);
      }
      break;
    case 'ocupado':
      ocuparVentana(w, m.texto);
      break;
    case 'copiar':
      copiar(w, m.texto || '');
      break;
    case 'delante':
      alFrente(w);
      break;
    case 'cerrar':
      $.exit(0);
      break;
  }
}

// Busy: the title says why, every button and box is disabled.
function ocuparVentana(w, texto) {
  if (w.pagina !== null) ocupar(w.pagina);
  w.ventana.title = tituloDeVentana(w.base, texto);
  w.vistas.botones.forEach(function (b, i) { vestirBoton(w, b, w.pagina.botones[i].principal, false); });
  Object.keys(w.vistas.cajas).forEach(function (id) {
    var v = w.vistas.cajas[id];
    if (v.isKindOfClass($.NSTextView)) v.editable = false; else v.enabled = false;
  });
  escribirEspejo(w);
}

// On this computer's clipboard only, marked as concealed; the answer says
// whether the clipboard took it.
function copiar(w, texto) {
  var error = '';
  try {
    var tabla = $.NSPasteboard.generalPasteboard;
    tabla.prepareForNewContentsWithOptions(1);
    if (!tabla.setStringForType(texto, w.tipoTexto)) {
      error = 'el portapapeles no lo ha aceptado';
    } else {
      tabla.setStringForType('', 'org.nspasteboard.ConcealedType');
    }
  } catch (e) {
    error = String(e);
  }
  escribir(w, { tipo: 'copiado', error: error });
}

function pulsarBoton(w, i) {
  var pagina = w.pagina;
  if (pagina === null || !pagina.botones[i] || !pagina.botones[i].activo) return;
  leerVistas(w);
  escribir(w, sucesoDeBoton(pagina, pagina.botones[i].id));
}

// What standard input has: nothing means the program has gone. Whatever
// happens, the next data is asked for.
function leerEntrada(w) {
  var datos = w.entrada.availableData;
  if (datos.length === 0) $.exit(0);
  try {
    var trozo = ObjC.unwrap($.NSString.alloc.initWithDataEncoding(datos, 4)) || '';
    var c = cortarLineas(w.pendiente, trozo);
    w.pendiente = c.resto;
    leerLineas(c.lineas, function (m) { atender(w, m); });
  } finally {
    w.entrada.waitForDataInBackgroundAndNotify;
  }
}

// The orders file, read and removed, each line applied to the page and its
// views.
function aplicarOrdenes(w) {
  var gestor = $.NSFileManager.defaultManager;
  if (!gestor.fileExistsAtPath(w.rutaOrdenes)) return;
  var texto = ObjC.unwrap($.NSString.stringWithContentsOfFileEncodingError(w.rutaOrdenes, 4, null)) || '';
  gestor.removeItemAtPathError(w.rutaOrdenes, null);
  if (w.pagina === null) return;
  leerVistas(w);
  leerLineas(texto.split('\n').filter(function (l) { return l.length > 0; }), function (orden) {
    var hecho = aplicarOrden(w.pagina, orden);
    hecho.escritas.forEach(function (id) {
      var v = w.vistas.cajas[id];
      if (v.isKindOfClass($.NSTextView)) v.string = w.pagina.cajas[id]; else v.stringValue = w.pagina.cajas[id];
    });
    hecho.marcadas.forEach(function (id) {
      w.vistas.casillas[id].state = w.pagina.casillas[id] ? 1 : 0;
      escribirEspejo(w);
    });
    hecho.sucesos.forEach(function (s) { escribir(w, s); });
  });
}
