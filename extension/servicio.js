// The folder services of the control panel, the same in the extension's
// background and in the app window's page. Each takes the folder access the
// caller resolved, {raiz} or what is missing {falta, ...}, and the caller's
// means: `enOrden` (its one queue of writes), the local store's undo
// operations (`paraDeshacer`, `deshacer`, `olvidarDeshacer`) and `recurso`
// (reads one of the package's own files as text).
//
// With something missing every service but `deshacer` and `contenido` gives
// the access object back as it is, for the panel to show what is missing.

import * as carpeta from './carpeta.js';

export const PLANTILLAS = ['perfil.md', 'quien-soy.md', 'aprendizajes.md'];

export async function archivos(acceso) {
  if (acceso.falta) return acceso;
  return { carpeta: acceso.raiz.name, rutas: await carpeta.legibles(acceso.raiz) };
}

export async function leerArchivo(acceso, { ruta }) {
  if (acceso.falta) return acceso;
  return carpeta.leerRuta(acceso.raiz, ruta);
}

export async function guardarArchivo(acceso, { ruta, contenido, abierto }, { enOrden, paraDeshacer }) {
  if (acceso.falta) return acceso;
  return enOrden(async () => {
    const r = await carpeta.escribirRuta(acceso.raiz, ruta, contenido, abierto);
    if (r.igual) return r;
    const numero = await paraDeshacer({ tipo: 'archivo', ruta: r.ruta, antes: r.antes, despues: r.despues });
    return { ruta: r.ruta, deshacer: numero, texto: r.despues };
  });
}

// Why an undo cannot reach the folder.
function sinAcceso(acceso) {
  if (acceso.noEsta) return `No se puede deshacer: no encuentro tu carpeta en ${acceso.ruta}.`;
  if (acceso.falta === 'app') return 'No se puede deshacer: Kobrel necesita su app, y no la encuentra.';
  if (acceso.falta === 'carpeta') return 'No se puede deshacer: Kobrel todavía no tiene tu carpeta.';
  if (acceso.falta === 'permiso') return 'No se puede deshacer: Kobrel necesita que le des permiso otra vez para tu carpeta, en su panel.';
  return `No se puede deshacer: ${acceso.falta}.`;
}

// Undoes the record numbered `id`; a failed undo keeps the record.
export async function deshacer(acceso, { id }, { enOrden, deshacer: registroDe, olvidarDeshacer }) {
  const registro = await registroDe(id);
  if (!registro) throw new Error('Eso ya no se puede deshacer.');
  if (acceso.falta) throw new Error(sinAcceso(acceso));
  return enOrden(async () => {
    const r = registro.tipo === 'apunte'
      ? await carpeta.deshacerApunte(acceso.raiz, registro)
      : await carpeta.deshacerArchivo(acceso.raiz, registro);
    await olvidarDeshacer(id);
    return r;
  });
}

export async function añadirCliente(acceso, { nombre }, { enOrden, recurso }) {
  if (acceso.falta) return acceso;
  const plantilla = await recurso('plantillas/perfil-cliente.md');
  return enOrden(() => carpeta.crearCliente(acceso.raiz, nombre ?? '', plantilla));
}

async function prepararEn(raiz, { enOrden, recurso }) {
  const textos = await Promise.all(PLANTILLAS.map((n) => recurso(`plantillas/${n}`)));
  const plantillas = Object.fromEntries(PLANTILLAS.map((n, i) => [n, textos[i]]));
  return enOrden(() => carpeta.preparar(raiz, plantillas));
}

export async function preparar(acceso, _peticion, medios) {
  if (acceso.falta) return acceso;
  return { creados: await prepararEn(acceso.raiz, medios) };
}

// The panel's summary of the folder; an empty folder is a new memory and is
// prepared first.
export async function contenido(raiz, medios) {
  const r = {};
  if ((await carpeta.inventariar(raiz)).length === 0) r.creados = await prepararEn(raiz, medios);
  r.contenido = await carpeta.estado(raiz);
  return r;
}
