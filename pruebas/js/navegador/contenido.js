// A test content script for the saved chat pages: what the extension's own
// page scripts do, reduced to what the tests look at. It asks the background
// for the chat start and puts the text in the box, then reports the answer
// on the page with the site's anchors, hides what the background says and
// shows its notes. What happened is left in the page's "data-kobrel". The
// texts the person sent in this chat, if any, are named in "data-textos".
// A message the page posts as {kobrelPrueba: message, clave} is passed on
// to the background and its reply noted under "clave".
window.addEventListener('message', async (e) => {
  if (e.source !== window || !e.data?.kobrelPrueba) return;
  const todo = JSON.parse(document.body.dataset.kobrel ?? '{}');
  try {
    todo[e.data.clave] = (await chrome.runtime.sendMessage(e.data.kobrelPrueba)) ?? null;
  } catch (error) {
    todo[e.data.clave] = { fallo: String(error?.message ?? error) };
  }
  document.body.dataset.kobrel = JSON.stringify({ ...JSON.parse(document.body.dataset.kobrel ?? '{}'), [e.data.clave]: todo[e.data.clave] });
});
(async () => {
  const pedir = (m) => chrome.runtime.sendMessage(m);
  const anotar = (clave, valor) => {
    const todo = JSON.parse(document.body.dataset.kobrel ?? '{}');
    todo[clave] = valor;
    document.body.dataset.kobrel = JSON.stringify(todo);
  };
  const primero = (raiz, selectores) => {
    for (const s of selectores) {
      const e = raiz.querySelector(s);
      if (e) return e;
    }
    return null;
  };
  try {
    const anclas = await pedir({ tipo: 'estrategias' });
    if (new RegExp(anclas.chatNuevo).test(location.pathname)) {
      const inicio = await pedir({ tipo: 'inicio' });
      const caja = primero(document, anclas.caja);
      if (inicio.texto && caja) caja.value = inicio.texto;
      anotar('inicio', inicio);
    }
    const selector = anclas.respuesta.find((s) => document.querySelector(s));
    for (const r of selector ? document.querySelectorAll(selector) : []) {
      const contenido = primero(r, anclas.contenidoDeRespuesta) ?? r;
      const partes = [...contenido.children];
      const bloques = partes.map((p) => (p.matches(anclas.codigo.join(',')) ? { texto: p.textContent, codigo: true } : { texto: p.textContent }));
      const id = anclas.identificador.map((a) => r.getAttribute(a)).find(Boolean);
      const textos = (document.body.dataset.textos ?? '').split(',').filter(Boolean);
      const hecho = await pedir({ tipo: 'respuesta', id, bloques, final: true, chat: `chatgpt:${location.pathname}`, inicios: [], textos });
      for (const i of hecho.ocultar ?? []) partes[i].hidden = true;
      for (const [i, nota] of Object.entries(hecho.notas ?? {})) partes[i].textContent = nota;
      anotar(id ?? 'respuesta', hecho);
    }
  } catch (e) {
    anotar('error', String(e?.message ?? e));
  }
  anotar('listo', true);
})();
