// kvpl3's page: signs in, starts simulations and runs, follows them, shows
// their results and explanations, applies and reverts runs.
// Every text that comes from the server is put in the page as text
// (textContent), never as markup.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);

  const state = {
    csrf: "",
    usuario: "",
    rol: "",
    corridas: [],        // the run register, newest first
    corrida: null,       // the run whose results are shown
    filas: [],           // its employees
    orden: { clave: "empleado", sentido: 1 },
    busqueda: "",
    trabajo: null,       // the job the progress card follows
    temporizador: 0,
  };

  // At most this many rows are put in the table at once; the search and
  // the sort always work on every row of the run.
  const FILAS_VISIBLES = 1000;
  const INTERVALO_MS = 400;

  const decimal = new Intl.NumberFormat("es-CO", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const conSigno = new Intl.NumberFormat("es-CO", {
    minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: "exceptZero",
  });
  const entero = new Intl.NumberFormat("es-CO", { maximumFractionDigits: 0 });

  // ----- the server -----------------------------------------------------

  class ApiError extends Error {
    constructor(status, message) {
      super(message);
      this.status = status;
    }
  }

  async function api(method, path, body) {
    const headers = { Accept: "application/json" };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    if (method !== "GET" && state.csrf) headers["X-CSRF-Token"] = state.csrf;
    let response;
    try {
      response = await fetch(path, {
        method,
        headers,
        credentials: "same-origin",
        cache: "no-store",
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (e) {
      throw new ApiError(0, "No hay conexión con el servidor.");
    }
    if (response.status === 204) return null;
    const type = response.headers.get("Content-Type") || "";
    const data = type.includes("json") ? await response.json().catch(() => null) : await response.text();
    if (!response.ok) {
      const message = data && typeof data === "object" && typeof data.error === "string"
        ? data.error : `El servidor respondió con el código ${response.status}.`;
      if (response.status === 401 && path !== "/api/sesion") sesionTerminada(message);
      throw new ApiError(response.status, message);
    }
    return data;
  }

  // ----- small helpers --------------------------------------------------

  // An element with its attributes and children (texts become text nodes).
  function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (value === false || value === null || value === undefined) continue;
      if (name === "class") node.className = value;
      else if (name === "dataset") Object.assign(node.dataset, value);
      else node.setAttribute(name, value === true ? "" : String(value));
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  function mostrar(id, visible) { $(id).hidden = !visible; }

  function aviso(texto) {
    $("aviso").textContent = texto;
    mostrar("aviso", Boolean(texto));
  }

  function mensaje(texto) {
    $("mensaje").textContent = texto;
    mostrar("mensaje", Boolean(texto));
  }

  function limpiarAvisos() {
    aviso("");
    mensaje("");
  }

  function numero(valor, formato = decimal) {
    return typeof valor === "number" && Number.isFinite(valor) ? formato.format(valor) : "";
  }

  function duracion(segundos) {
    const total = Math.max(0, Math.round(Number(segundos) || 0));
    if (total < 60) return `${total} s`;
    const minutos = Math.floor(total / 60);
    const resto = String(total % 60).padStart(2, "0");
    if (minutos < 60) return `${minutos} min ${resto} s`;
    return `${Math.floor(minutos / 60)} h ${String(minutos % 60).padStart(2, "0")} min`;
  }

  // Lower case without accents, for the search box.
  function normalizado(texto) {
    return String(texto ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  }

  function puedeLiquidar() { return state.rol === "liquidador" || state.rol === "administrador"; }

  function descarga(corrida, formato) {
    return `/api/corridas/${encodeURIComponent(corrida)}/exportacion?formato=${formato}`;
  }

  // A confirmation in a modal dialog; resolves to null when cancelled.
  function confirmar(titulo, texto, { forzar = false, boton = "Confirmar" } = {}) {
    const dialogo = $("confirmacion");
    $("confirmacion-titulo").textContent = titulo;
    $("confirmacion-texto").textContent = texto;
    $("boton-confirmar").textContent = boton;
    mostrar("confirmacion-forzar", forzar);
    $("casilla-forzar").checked = false;
    dialogo.returnValue = "";
    return new Promise((resolve) => {
      dialogo.addEventListener("close", () => {
        resolve(dialogo.returnValue === "confirmar" ? { forzar: $("casilla-forzar").checked } : null);
      }, { once: true });
      dialogo.showModal();
      $("boton-cancelar").focus();
    });
  }

  // ----- session --------------------------------------------------------

  function mostrarIngreso(texto) {
    detenerSeguimiento();
    state.csrf = "";
    state.usuario = "";
    state.rol = "";
    mostrar("aplicacion", false);
    mostrar("usuario-actual", false);
    mostrar("ingreso", true);
    $("ingreso-error").textContent = texto || "";
    mostrar("ingreso-error", Boolean(texto));
    $("ingreso-clave").value = "";
    $("ingreso-usuario").focus();
  }

  function sesionTerminada(texto) {
    limpiarAvisos();
    mostrarIngreso(texto || "La sesión terminó; ingrese de nuevo.");
  }

  async function iniciarAplicacion(sesion) {
    state.csrf = sesion.csrf || "";
    state.usuario = sesion.usuario || "";
    state.rol = sesion.rol || "";
    $("usuario-nombre").textContent = state.usuario;
    $("usuario-rol").textContent = state.rol;
    mostrar("usuario-actual", true);
    mostrar("ingreso", false);
    mostrar("aplicacion", true);
    for (const id of ["boton-simular", "boton-liquidar"]) $(id).disabled = !puedeLiquidar();
    mostrar("resultados", false);
    mostrar("empleado", false);
    mostrar("progreso", false);
    await Promise.all([cargarConceptos(), cargarHistorial()]);
    await retomarTrabajo();
  }

  async function ingresar(event) {
    event.preventDefault();
    limpiarAvisos();
    mostrar("ingreso-error", false);
    const boton = $("boton-ingresar");
    boton.disabled = true;
    try {
      const sesion = await api("POST", "/api/sesion", {
        usuario: $("ingreso-usuario").value,
        clave: $("ingreso-clave").value,
      });
      $("ingreso-clave").value = "";
      await iniciarAplicacion(sesion);
    } catch (e) {
      $("ingreso-clave").value = "";
      $("ingreso-error").textContent = e.message;
      mostrar("ingreso-error", true);
      $("ingreso-clave").focus();
    } finally {
      boton.disabled = false;
    }
  }

  async function salir() {
    limpiarAvisos();
    try {
      await api("DELETE", "/api/sesion");
    } catch (e) {
      // Signed out on the server or not, the page forgets the session.
    }
    mostrarIngreso("");
  }

  // ----- concepts and the run form ---------------------------------------

  async function cargarConceptos() {
    const lista = $("corrida-concepto");
    try {
      const conceptos = await api("GET", "/api/conceptos");
      lista.replaceChildren();
      for (const c of conceptos) {
        const nombre = c.nombre && c.nombre !== c.codigo ? `${c.codigo} — ${c.nombre}` : c.codigo;
        lista.append(el("option", { value: c.codigo }, nombre));
      }
      if (!conceptos.length) lista.append(el("option", { value: "", disabled: true }, "No hay conceptos"));
    } catch (e) {
      if (e.status !== 401) aviso(e.message);
    }
  }

  function parametrosCorrida() {
    const valor = (id) => $(id).value.trim();
    return {
      concepto: $("corrida-concepto").value,
      desde: valor("corrida-desde"),
      hasta: valor("corrida-hasta"),
      ano: valor("corrida-ano"),
      filtro: $("corrida-filtro").value,
      tipo_nomina: valor("corrida-tipo-nomina"),
      clase_nomina: valor("corrida-clase-nomina"),
      empresa: valor("corrida-empresa"),
      mes: valor("corrida-mes"),
      periodo: valor("corrida-periodo"),
    };
  }

  async function iniciarCorrida(event) {
    event.preventDefault();
    limpiarAvisos();
    const error = $("corrida-error");
    mostrar("corrida-error", false);
    const simular = !(event.submitter && event.submitter.dataset.simular === "no");
    const parametros = parametrosCorrida();
    if (!parametros.concepto || !parametros.desde || !parametros.hasta) {
      error.textContent = "Indique el concepto y las fechas Desde y Hasta.";
      mostrar("corrida-error", true);
      return;
    }
    if (!simular) {
      const ok = await confirmar("Liquidar",
        `La corrida del concepto ${parametros.concepto} (${parametros.desde} a ${parametros.hasta}) ` +
        "guardará el nuevo porcentaje de retención de cada empleado seleccionado. ¿Desea liquidar?",
        { boton: "Liquidar" });
      if (!ok) return;
    }
    // The card shows the new run only once the server has it, never the
    // end of the one before.
    detenerSeguimiento();
    mostrar("progreso", false);
    const botones = [$("boton-simular"), $("boton-liquidar")];
    botones.forEach((b) => { b.disabled = true; });
    try {
      const trabajo = await api("POST", "/api/trabajos", { ...parametros, simular });
      // The results shown were another run's: the new run's replace them
      // when it ends.
      mostrar("resultados", false);
      mostrar("empleado", false);
      seguirTrabajo(trabajo.trabajo, simular, trabajo);
    } catch (e) {
      if (e.status !== 401) {
        error.textContent = e.message;
        mostrar("corrida-error", true);
      }
    } finally {
      botones.forEach((b) => { b.disabled = !puedeLiquidar(); });
    }
  }

  // ----- progress -------------------------------------------------------

  function detenerSeguimiento() {
    state.trabajo = null;
    clearTimeout(state.temporizador);
  }

  function seguirTrabajo(id, simular, primero) {
    detenerSeguimiento();
    state.trabajo = id;
    mostrar("progreso", true);
    $("progreso-resultado").textContent = "";
    $("progreso-resultado").className = "";
    if (primero) mostrarProgreso({ simular, hechos: 0, seleccionados: 0, segundos: 0, ...primero });
    const paso = async () => {
      if (state.trabajo !== id) return;
      let trabajo;
      try {
        trabajo = await api("GET", `/api/trabajos/${encodeURIComponent(id)}`);
      } catch (e) {
        if (e.status === 401 || state.trabajo !== id) return;
        aviso(e.message);
        // The server forgot the job (404): nothing more to follow.
        if (e.status === 404) {
          state.trabajo = null;
          return;
        }
        state.temporizador = setTimeout(paso, INTERVALO_MS * 5);
        return;
      }
      if (state.trabajo !== id) return;
      mostrarProgreso(trabajo);
      if (trabajo.estado === "terminado" || trabajo.estado === "fallido") {
        state.trabajo = null;
        await trabajoTerminado(trabajo);
        return;
      }
      state.temporizador = setTimeout(paso, INTERVALO_MS);
    };
    paso();
  }

  function mostrarProgreso(t) {
    const tipo = t.simular ? "Simulación" : "Liquidación";
    const seleccionados = Number(t.seleccionados) || 0;
    const hechos = Math.min(Number(t.hechos) || 0, seleccionados || Infinity);
    let estado;
    switch (t.estado) {
      case "en_cola":
        estado = `${tipo} en cola: lugar ${t.lugar} de la fila. Empieza cuando terminen las corridas anteriores.`;
        break;
      case "en_curso": estado = `${tipo} en curso.`; break;
      case "terminado": estado = `${tipo} terminada.`; break;
      case "fallido": estado = `${tipo} fallida.`; break;
      default: estado = `${tipo}: ${t.estado || ""}`;
    }
    $("progreso-estado").textContent = estado;
    const partes = [];
    if (t.estado !== "en_cola") {
      partes.push(`${entero.format(hechos)} de ${entero.format(seleccionados)} empleados`);
      partes.push(`${duracion(t.segundos)} transcurridos`);
      if (t.estado === "en_curso") {
        partes.push(t.restantes_segundos === null || t.restantes_segundos === undefined
          ? "tiempo restante: calculando" : `faltan unos ${duracion(t.restantes_segundos)}`);
      }
    }
    $("progreso-detalle").textContent = partes.join(" · ");
    const barra = $("barra-progreso");
    if (t.estado === "en_curso" && seleccionados === 0) {
      barra.removeAttribute("value");  // selecting the employees: no count yet
    } else {
      barra.max = Math.max(seleccionados, 1);
      barra.value = seleccionados ? hechos : (t.estado === "terminado" ? 1 : 0);
    }
    barra.setAttribute("aria-valuetext", `${hechos} de ${seleccionados} empleados`);
  }

  async function trabajoTerminado(t) {
    const partes = [];
    if (t.corrida !== null && t.corrida !== undefined) partes.push(`Corrida ${t.corrida}`);
    if (t.resultado) partes.push(t.resultado);
    if (t.motivo) partes.push(t.motivo);
    const resultado = $("progreso-resultado");
    resultado.textContent = partes.join(": ");
    const fallo = t.estado === "fallido" || (t.estado_salida !== undefined && t.estado_salida !== 0);
    resultado.className = fallo ? "error" : "";
    await cargarHistorial();
    // A failed run has no results to show: its reason is shown above.
    const guardada = registro(t.corrida);
    if (t.estado === "terminado" && t.corrida !== null && t.corrida !== undefined &&
        (!guardada || guardada.guardada)) {
      await cargarResultados(t.corrida);
    }
  }

  // A job of this user that is still queued or running when the page is
  // opened again is followed as if it had just been started.
  async function retomarTrabajo() {
    try {
      const trabajos = await api("GET", "/api/trabajos");
      const vivo = (trabajos || []).find((t) => t.usuario === state.usuario &&
        (t.estado === "en_cola" || t.estado === "en_curso"));
      if (vivo) seguirTrabajo(vivo.trabajo, vivo.simular, vivo);
    } catch (e) {
      // The list is a convenience: the run form works without it.
    }
  }

  // ----- results ----------------------------------------------------------

  function registro(corrida) {
    return state.corridas.find((c) => String(c.corrida) === String(corrida)) || null;
  }

  function puedeAplicar(c) {
    return puedeLiquidar() && c && c.guardada && c.simulacion && !c.aplicada && !c.revertida;
  }

  function puedeRevertir(c) {
    return puedeLiquidar() && c && c.guardada && !c.revertida && (!c.simulacion || Boolean(c.aplicada));
  }

  async function cargarResultados(corrida) {
    let datos;
    try {
      datos = await api("GET", `/api/corridas/${encodeURIComponent(corrida)}/resultados`);
    } catch (e) {
      if (e.status !== 401) aviso(e.message);
      return;
    }
    state.corrida = corrida;
    state.filas = Array.isArray(datos.empleados) ? datos.empleados : [];
    mostrarEncabezadoResultados();
    $("descarga-txt").href = descarga(corrida, "txt");
    $("descarga-csv").href = descarga(corrida, "csv");
    $("descarga-xlsx").href = descarga(corrida, "xlsx");
    pintarResultados();
    mostrar("empleado", false);
    mostrar("resultados", true);
    await cargarOmitidos(corrida, datos);
  }

  function mostrarEncabezadoResultados() {
    const c = registro(state.corrida);
    const tipo = c && c.simulacion ? "simulación" : "liquidación";
    $("titulo-resultados").textContent = `Resultados de la corrida ${state.corrida} (${tipo})`;
    const resumen = [];
    if (c) {
      resumen.push(`Concepto ${c.concepto}`, `período ${c.periodo}`, `usuario ${c.usuario}`, c.resultado);
      if (c.aplicada) resumen.push(`aplicada el ${c.aplicada}`);
      if (c.revertida) resumen.push(`revertida el ${c.revertida}`);
      if (c.simulacion && !c.aplicada && !c.revertida) resumen.push("aún no aplicada");
    }
    $("resultados-resumen").textContent = resumen.join(" · ");
    mostrar("boton-aplicar", puedeAplicar(c));
    mostrar("boton-revertir", puedeRevertir(c));
  }

  function comparar(a, b) {
    const { clave, sentido } = state.orden;
    const x = a[clave];
    const y = b[clave];
    let r;
    if (typeof x === "number" && typeof y === "number") r = x - y;
    else if (typeof x === "boolean" || typeof y === "boolean") r = Number(Boolean(x)) - Number(Boolean(y));
    else r = String(x ?? "").localeCompare(String(y ?? ""), "es-CO", { numeric: true });
    if (r === 0 && clave !== "empleado") r = String(a.empleado).localeCompare(String(b.empleado), "es-CO");
    return r * sentido;
  }

  function pintarResultados() {
    const buscado = normalizado(state.busqueda.trim());
    const filas = state.filas.filter((f) => !buscado ||
      normalizado(f.empleado).includes(buscado) || normalizado(f.nombre).includes(buscado));
    filas.sort(comparar);
    const cuerpo = document.createDocumentFragment();
    for (const f of filas.slice(0, FILAS_VISIBLES)) cuerpo.append(filaResultado(f));
    $("cuerpo-resultados").replaceChildren(cuerpo);

    for (const th of document.querySelectorAll("#tabla-resultados th")) {
      const clave = th.querySelector("button").dataset.clave;
      const sentido = state.orden.sentido > 0 ? "ascending" : "descending";
      th.setAttribute("aria-sort", clave === state.orden.clave ? sentido : "none");
    }

    const cambiados = state.filas.filter((f) => f.cambio !== 0).length;
    let conteo = `${entero.format(state.filas.length)} empleados, ${entero.format(cambiados)} con cambio de porcentaje.`;
    if (buscado) {
      conteo += filas.length === 1 ? " 1 coincide con la búsqueda."
        : ` ${entero.format(filas.length)} coinciden con la búsqueda.`;
    }
    if (filas.length > FILAS_VISIBLES) {
      conteo += ` Se muestran los primeros ${entero.format(FILAS_VISIBLES)}; busque para ver los demás.`;
    }
    $("resultados-conteo").textContent = conteo;
  }

  function filaResultado(f) {
    const cambio = typeof f.cambio === "number" ? f.cambio : 0;
    const codigo = el("button", {
      type: "button", class: "enlace", dataset: { empleado: f.empleado },
      "aria-label": `Ver la explicación de ${f.empleado}`,
    }, f.empleado);
    const celdaCodigo = el("td", {}, codigo);
    if (cambio !== 0) celdaCodigo.append(el("span", { class: "solo-lectores" }, " (cambió)"));
    return el("tr", { class: cambio !== 0 ? "cambiado" : "", dataset: { empleado: f.empleado } },
      celdaCodigo,
      el("td", {}, f.nombre),
      el("td", { class: "numero", dataset: { valor: f.porcentaje_antes } }, numero(f.porcentaje_antes)),
      el("td", { class: "numero", dataset: { valor: f.porcentaje_nuevo } }, numero(f.porcentaje_nuevo)),
      el("td", { class: `numero ${cambio > 0 ? "sube" : cambio < 0 ? "baja" : ""}`, dataset: { valor: f.cambio } },
        numero(f.cambio, conSigno)),
      el("td", { class: "numero", dataset: { valor: f.base_uvt } }, numero(f.base_uvt)),
      el("td", {}, f.actualizado ? "Sí" : "No"));
  }

  function ordenarPor(clave) {
    if (state.orden.clave === clave) state.orden.sentido = -state.orden.sentido;
    else state.orden = { clave, sentido: 1 };
    pintarResultados();
  }

  // The employees the run selected but left without a result, with the
  // reason the run wrote in its log ("Empleado omitido: ...", "Empleado sin
  // acumulado ...", "Empleado sin Nomina Definida ...").
  // A code too long for its field names the employee by that code, any
  // other field ("EMP:COD_NOM ... del empleado C1") names it after it.
  const MOTIVOS_OMISION = [
    { patron: /^\s*Empleado omitido: .*? del empleado (\S+)/, motivo: (linea) => linea.replace(/^\s*Empleado omitido:\s*/, "") },
    { patron: /^\s*Empleado omitido: EMP:EMPLEADO "([^"]*)"/, motivo: (linea) => linea.replace(/^\s*Empleado omitido:\s*/, "") },
    { patron: /^\s*Empleado sin acumulado\s+(\S+)/, motivo: () => "Sin ingresos acumulados en el período" },
    { patron: /^\s*Empleado sin Nomina Definida\s+(\S+)/, motivo: () => "Sin nómina definida" },
  ];

  function omitidosDeBitacora(texto) {
    const omitidos = [];
    for (const linea of String(texto).split("\n")) {
      for (const { patron, motivo } of MOTIVOS_OMISION) {
        const m = patron.exec(linea);
        if (m) {
          omitidos.push({ empleado: m[1], motivo: motivo(linea.trim()) });
          break;
        }
      }
    }
    return omitidos;
  }

  async function cargarOmitidos(corrida, datos) {
    let omitidos = Array.isArray(datos.omitidos) ? datos.omitidos : null;
    if (!omitidos) {
      try {
        omitidos = omitidosDeBitacora(await api("GET", `/api/corridas/${encodeURIComponent(corrida)}/bitacora`));
      } catch (e) {
        omitidos = [];
      }
    }
    const seleccionados = await seleccionadosDe(corrida);
    if (state.corrida !== corrida) return;
    const cuerpo = document.createDocumentFragment();
    for (const o of omitidos) cuerpo.append(el("tr", {}, el("td", {}, o.empleado), el("td", {}, o.motivo)));
    $("cuerpo-omitidos").replaceChildren(cuerpo);
    // Some rules leave an employee out without a log line (hired after the
    // period, too few days in it): they are only counted.
    const sinMotivo = seleccionados === null ? 0 : seleccionados - state.filas.length - omitidos.length;
    $("omitidos-sin-motivo").textContent = sinMotivo > 0
      ? `La corrida seleccionó ${entero.format(seleccionados)} empleados y ${entero.format(state.filas.length)} ` +
        `tienen resultado: ${sinMotivo === 1 ? "1 empleado quedó" : `${entero.format(sinMotivo)} empleados quedaron`} ` +
        "por fuera sin una línea en el log que diga el motivo (por ejemplo, quien ingresó después del " +
        "período o tiene menos días en él de los que pide la política RteTopDias)."
      : "";
    mostrar("omitidos-sin-motivo", sinMotivo > 0);
    mostrar("tabla-omitidos", omitidos.length > 0);
    mostrar("omitidos", omitidos.length > 0 || sinMotivo > 0);
  }

  // How many employees the run selected, as the server's job for it tells
  // (null when the server no longer has that job).
  async function seleccionadosDe(corrida) {
    try {
      const trabajos = await api("GET", "/api/trabajos");
      const suyo = (trabajos || []).find((t) => String(t.corrida) === String(corrida));
      return suyo && typeof suyo.seleccionados === "number" ? suyo.seleccionados : null;
    } catch (e) {
      return null;
    }
  }

  // ----- one employee -----------------------------------------------------

  async function abrirEmpleado(codigo) {
    limpiarAvisos();
    const corrida = state.corrida;
    let datos;
    try {
      datos = await api("GET",
        `/api/corridas/${encodeURIComponent(corrida)}/empleados/${encodeURIComponent(codigo)}`);
    } catch (e) {
      if (e.status !== 401) aviso(e.message);
      return;
    }
    const nombre = datos.explicacion && datos.explicacion.nombre ? ` — ${datos.explicacion.nombre}` : "";
    $("titulo-empleado").textContent = `Empleado ${codigo}${nombre} (corrida ${corrida})`;
    $("explicacion-texto").textContent = datos.texto || "";
    const traza = Array.isArray(datos.traza) ? datos.traza : [];
    $("traza-lineas").textContent = traza.join("\n");
    mostrar("traza-lineas", traza.length > 0);
    mostrar("traza-vacia", traza.length === 0);
    mostrar("resultados", false);
    mostrar("empleado", true);
    $("titulo-empleado").focus();
  }

  function volverAResultados() {
    mostrar("empleado", false);
    mostrar("resultados", true);
    const boton = document.querySelector(`#cuerpo-resultados button[data-empleado="${CSS.escape(
      $("titulo-empleado").dataset.empleado || "")}"]`);
    if (boton) boton.focus();
  }

  // ----- run history, apply and revert -------------------------------------

  async function cargarHistorial() {
    try {
      state.corridas = await api("GET", "/api/corridas") || [];
    } catch (e) {
      if (e.status !== 401) aviso(e.message);
      return;
    }
    const cuerpo = document.createDocumentFragment();
    for (const c of state.corridas) cuerpo.append(filaHistorial(c));
    $("cuerpo-historial").replaceChildren(cuerpo);
    if (state.corrida !== null && !$("resultados").hidden) mostrarEncabezadoResultados();
  }

  function filaHistorial(c) {
    const estado = [];
    estado.push(c.guardada ? "Guardada" : "No guardada");
    if (c.aplicada) estado.push(`aplicada ${c.aplicada}`);
    if (c.revertida) estado.push(`revertida ${c.revertida}`);
    const acciones = el("td", {});
    if (c.guardada) {
      acciones.append(el("button", { type: "button", class: "secundario", dataset: { accion: "ver", corrida: c.corrida } },
        "Ver resultados"));
      for (const [formato, texto] of [["txt", "TXT (|)"], ["csv", "CSV"], ["xlsx", "XLSX"]]) {
        acciones.append(el("a", { href: descarga(c.corrida, formato), download: true,
          "aria-label": `Descargar la corrida ${c.corrida} en ${formato.toUpperCase()}` }, texto));
      }
    }
    if (puedeAplicar(c)) {
      acciones.append(el("button", { type: "button", dataset: { accion: "aplicar", corrida: c.corrida } }, "Aplicar"));
    }
    if (puedeRevertir(c)) {
      acciones.append(el("button", { type: "button", class: "peligro", dataset: { accion: "revertir", corrida: c.corrida } },
        "Revertir"));
    }
    return el("tr", { dataset: { corrida: c.corrida } },
      el("td", {}, c.corrida),
      el("td", {}, c.inicio),
      el("td", {}, c.usuario),
      el("td", {}, c.concepto),
      el("td", {}, c.periodo),
      el("td", {}, c.simulacion ? "Simulación" : "Liquidación"),
      el("td", {}, c.resultado),
      el("td", { class: "numero" }, numero(c.procesados, entero)),
      el("td", {}, estado.join(", ")),
      acciones);
  }

  async function aplicar(corrida) {
    limpiarAvisos();
    const ok = await confirmar(`Aplicar la simulación ${corrida}`,
      `Se guardarán en los empleados los porcentajes que mostró la simulación ${corrida}. ¿Desea aplicarla?`,
      { boton: "Aplicar" });
    if (!ok) return;
    try {
      await api("POST", `/api/corridas/${encodeURIComponent(corrida)}/aplicar`, {});
      mensaje(`Corrida ${corrida} aplicada.`);
    } catch (e) {
      if (e.status !== 401) aviso(e.message);
    }
    await cargarHistorial();
  }

  async function revertir(corrida) {
    limpiarAvisos();
    const ok = await confirmar(`Revertir la corrida ${corrida}`,
      `Se devolverán los porcentajes, procedimientos y variables que cambió la corrida ${corrida} ` +
      "a los valores que tenían antes. ¿Desea revertirla?", { forzar: true, boton: "Revertir" });
    if (!ok) return;
    try {
      await api("POST", `/api/corridas/${encodeURIComponent(corrida)}/revertir`, { forzar: ok.forzar });
      mensaje(`Corrida ${corrida} revertida.`);
    } catch (e) {
      if (e.status !== 401) aviso(e.message);
    }
    await cargarHistorial();
  }

  // ----- wiring -------------------------------------------------------------

  function conectar() {
    $("formulario-ingreso").addEventListener("submit", ingresar);
    $("boton-salir").addEventListener("click", salir);
    $("formulario-corrida").addEventListener("submit", iniciarCorrida);
    // A run of many thousand employees is filtered once typing pauses.
    let espera = 0;
    $("busqueda").addEventListener("input", (e) => {
      clearTimeout(espera);
      espera = setTimeout(() => {
        state.busqueda = e.target.value;
        pintarResultados();
      }, state.filas.length > 5000 ? 200 : 0);
    });
    $("tabla-resultados").querySelector("thead").addEventListener("click", (e) => {
      const boton = e.target.closest("button[data-clave]");
      if (boton) ordenarPor(boton.dataset.clave);
    });
    $("cuerpo-resultados").addEventListener("click", (e) => {
      const boton = e.target.closest("button[data-empleado]");
      if (!boton) return;
      $("titulo-empleado").dataset.empleado = boton.dataset.empleado;
      abrirEmpleado(boton.dataset.empleado);
    });
    $("boton-volver").addEventListener("click", volverAResultados);
    $("boton-aplicar").addEventListener("click", () => aplicar(state.corrida));
    $("boton-revertir").addEventListener("click", () => revertir(state.corrida));
    $("boton-historial").addEventListener("click", () => { limpiarAvisos(); cargarHistorial(); });
    $("cuerpo-historial").addEventListener("click", (e) => {
      const boton = e.target.closest("button[data-accion]");
      if (!boton) return;
      const corrida = boton.dataset.corrida;
      if (boton.dataset.accion === "ver") cargarResultados(corrida);
      else if (boton.dataset.accion === "aplicar") aplicar(corrida);
      else if (boton.dataset.accion === "revertir") revertir(corrida);
    });
  }

  async function arrancar() {
    conectar();
    try {
      await iniciarAplicacion(await api("GET", "/api/sesion"));
    } catch (e) {
      mostrarIngreso(e.status === 401 || e.status === undefined ? "" : e.message);
    }
  }

  document.addEventListener("DOMContentLoaded", arrancar);
})();
