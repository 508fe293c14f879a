function build_mex(outdir, names, target)
%BUILD_MEX  Build the seven plug-ins from source, in MATLAB or in GNU Octave.
%   BUILD_MEX builds edgediff, edgediff_capcoef, edgediff_capedge,
%   edgediff_capboth, edgemax, edgemag and edgemag_capboth into the folder
%   of this script, next to their help files, so that adding that folder to
%   the path is all a user needs:
%
%     cd matlab; build_mex; addpath(pwd)
%
%   BUILD_MEX(OUTDIR) builds into OUTDIR instead (created when missing) and
%   copies the help files there too. BUILD_MEX(OUTDIR, NAMES) builds only
%   the plug-ins named in the cell array NAMES. OUTDIR may be '' for the
%   folder of this script. Every build also makes EDGEDIFF_VERSION, which
%   says what was built: the release (the VERSION file beside the matlab
%   folder), the BLAS and whether CHOLMOD is in.
%
%   In MATLAB (R2018a or later) the plug-ins use the 64-bit-size API
%   (-largeArrayDims) and MATLAB's own 64-bit-integer BLAS and LAPACK
%   (libmwblas, libmwlapack); a C++17 compiler must be set up for mex
%   (mex -setup C++). Each plug-in is linked by mex as C++, with its entry
%   file on the command line. On Linux libstdc++ and libgcc are linked into
%   the plug-in, so that it does not depend on the older libstdc++ that
%   MATLAB loads.
%
%   In Octave (Linux) they are built with mkoctfile --mex and link the static
%   64-bit-integer OpenBLAS (Debian package libopenblas64-pthread-dev) with
%   its symbols kept private: Octave itself has a 32-bit-integer BLAS loaded
%   under the same routine names, and a plug-in must never bind to it. Set
%   the environment variable EDGEDIFF_OPENBLAS64 to the full path of
%   libopenblas64.a to use a library in another place.
%
%   A file that does not compile or link stops the build with an error
%   (identifier build_mex:failed) that names it and shows the compiler's
%   output.
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH,
%   EDGEMAX, EDGEMAG, EDGEMAG_CAPBOTH.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);

  plugins = {'edgediff'; 'edgediff_capcoef'; 'edgediff_capedge'; 'edgediff_capboth'
             'edgemax'; 'edgemag'; 'edgemag_capboth'};

  if nargin < 1 || isempty(outdir)
    outdir = here;
  end
  if nargin < 2
    names = plugins(:, 1)';
  end
  if ~iscell(names)
    names = cellstr(names);
  end
  % TARGET (not for users) builds for another host or platform than the
  % running one; the tests use it with a stand-in mex.
  if nargin < 3 || isempty(target)
    target = runningTarget();
  end
  unknown = setdiff(names, plugins(:, 1));
  if ~isempty(unknown)
    error('build_mex:badInput', 'build_mex: unknown plug-in ''%s''; the plug-ins are %s', ...
          unknown{1}, strjoin(plugins(:, 1)', ', '));
  end
  if ~exist(outdir, 'dir') && ~mkdir(outdir)
    error('build_mex:failed', 'build_mex: cannot create the folder %s', outdir);
  end
  outdir = absolutePath(outdir);

  extra = extraInputs(target);
  % The release, for edgediff_version (call/build_info.cpp quotes it).
  extra.compileFlags = [extra.compileFlags, {['-DEDGEDIFF_VERSION=' readVersion(root)]}];
  % The Octave build links the private OpenBLAS, and so compiles with the
  % definitions of BUILD_DEFINITIONS, as the CMake build and the R package do.
  if strcmp(target.host, 'octave')
    extra.compileFlags = [extra.compileFlags, readDefinitions(root)];
  end
  % The core's folders from the ground floor up, as CORE_FOLDERS lists them
  % (the process guards, the problem records, the linear-system back ends,
  % the methods, working sets, the drivers' steps, the two penalty families
  % and the call layer): compiled once and linked into every plug-in.
  core = readCoreFolders(root);
  includeDirs = [cellfun(@(d) fullfile(root, d), [core, {'gateway'}], ...
                         'UniformOutput', false), ...
                 cellfun(@(d) underRoot(root, d), extra.includeDirs, 'UniformOutput', false)];
  includeFlags = cellfun(@(d) ['-I' d], includeDirs, 'UniformOutput', false);

  % The sources every plug-in shares: the core's folders, the gateway's
  % intake code (all of gateway/ except the entry files) and the extra
  % sources. Each plug-in adds its entry file.
  entryFiles = cellfun(@(n) fullfile(root, 'gateway', [n '.cpp']), ...
                       [plugins(:, 1)', {'edgediff_version'}], 'UniformOutput', false);
  coreSources = cellfun(@(d) sourcesIn(fullfile(root, d)), core, 'UniformOutput', false);
  shared = [[coreSources{:}], ...
            setdiff(sourcesIn(fullfile(root, 'gateway')), entryFiles), ...
            cellfun(@(s) underRoot(root, s), extra.sources, 'UniformOutput', false)];

  objdir = tempname();
  mkdir(objdir);
  cleanup = onCleanup(@() removeFolder(objdir)); %#ok<NASGU>

  switch target.host
    case 'octave'
      host = octaveHost(root, target, extra);
    case 'matlab'
      host = matlabHost(target, extra);
    otherwise
      error('build_mex:badInput', 'build_mex: unknown host ''%s''', target.host);
  end
  restoreFlags = host.setUp(); %#ok<NASGU> restores the environment when cleared

  compileOne = @(src) host.compile(src, objectPath(objdir, src, host.objectExtension), ...
                                   includeFlags);
  sharedObjects = cellfun(compileOne, shared, 'UniformOutput', false);

  % The entry file goes to the link itself, so that the link compiles C++
  % and links as C++ (with the C++ API-version stub in MATLAB), whatever
  % toolchain the objects alone would suggest.
  for k = 1:numel(names)
    name = names{k};
    output = fullfile(outdir, [name '.' host.mexExtension]);
    host.link(name, output, fullfile(root, 'gateway', [name '.cpp']), ...
              sharedObjects, includeFlags);
    if ~strcmp(absolutePath(here), outdir)
      copyfile(fullfile(here, [name '.m']), fullfile(outdir, [name '.m']));
    end
    fprintf('build_mex: built %s\n', output);
  end
  % edgediff_version, linked exactly as the plug-ins are, reports this build.
  output = fullfile(outdir, ['edgediff_version.' host.mexExtension]);
  host.link('edgediff_version', output, fullfile(root, 'gateway', 'edgediff_version.cpp'), ...
            sharedObjects, includeFlags);
  fprintf('build_mex: built %s\n', output);
  % The help page of the options the seven share, what a help file calls where
  % its plug-in is not built, and cross-validation go with them.
  if ~strcmp(absolutePath(here), outdir)
    for page = {'edgediff_version', 'edgediff_options', 'edgediff_not_built', 'edgecv', ...
                'edgecv_fold', 'edgecv_select', 'edgecv_plot'}
      copyfile(fullfile(here, [page{1} '.m']), fullfile(outdir, [page{1} '.m']));
    end
  end
end

% ---------------------------------------------------------------------------
% What the plug-ins need beyond the sources above, per host and platform. This
% table is the one place to add them:
%   sources          compiled into every plug-in (relative to the source root,
%                    or absolute)
%   include folders  added with -I (relative to the source root, or absolute)
%   compile options  given to every compile and link: -DNAME, or for MATLAB a
%                    NAME=value setting other than the CXXFLAGS, COMPFLAGS,
%                    LDFLAGS and LINKLIBS settings of matlabHost below
%   libraries        link arguments (-lname, -Lfolder, or a library's full
%                    path), placed after the objects and before the BLAS

function extra = extraInputs(target)
  %         host      platform   sources  include folders  compile options  libraries
  % The gateway reads each host's interrupt state: Octave's own flag, or
  % MATLAB's utIsInterruptPending from libut.
  % The low-rank route's sparse Cholesky is Debian's shared CHOLMOD in Octave
  % (package libsuitesparse-dev; Octave loads the same library itself). MATLAB
  % holds its own CHOLMOD build under the same symbol names, so there the
  % sparse factor is left out (EDGEDIFF_NO_CHOLMOD) and the signed family's
  % low-rank route solves with its graph matrix by conjugate gradients.
  % The Octave build links the static OpenBLAS; its definitions come from the
  % file BUILD_DEFINITIONS (see above).
  table = {'octave', 'linux',   {},      {},              {'-DEDGEDIFF_HOST_OCTAVE'}, {'-lcholmod'}
           'matlab', 'linux',   {},      {},              {'-DEDGEDIFF_NO_CHOLMOD'}, {'-lut'}
           'matlab', 'mac',     {},      {},              {'-DEDGEDIFF_NO_CHOLMOD'}, {'-lut'}
           'matlab', 'windows', {},      {},              {'-DEDGEDIFF_NO_CHOLMOD'}, {'-lut'}};
  if isfield(target, 'extra')  % the tests' own row
    extra = target.extra;
    return;
  end
  extra = struct('sources', {{}}, 'includeDirs', {{}}, 'compileFlags', {{}}, 'libraries', {{}});
  row = find(strcmp(table(:, 1), target.host) & strcmp(table(:, 2), target.platform), 1);
  if ~isempty(row)
    extra.sources = table{row, 3};
    extra.includeDirs = table{row, 4};
    extra.compileFlags = table{row, 5};
    extra.libraries = table{row, 6};
  end
end

% The host and platform this build runs on.
function target = runningTarget()
  if exist('OCTAVE_VERSION', 'builtin')
    target.host = 'octave';
  else
    target.host = 'matlab';
  end
  if ispc()
    target.platform = 'windows';
  elseif ismac()
    target.platform = 'mac';
  else
    target.platform = 'linux';
  end
  target.compiler = '';
  if strcmp(target.host, 'matlab') && strcmp(target.platform, 'windows')
    target.compiler = windowsCompiler();
  end
  target.mexExtension = mexext();
end

% ---------------------------------------------------------------------------
% Octave: mkoctfile, with the static 64-bit-integer OpenBLAS kept private.

function host = octaveHost(root, target, extra)
  if ~strcmp(target.platform, 'linux')
    error('build_mex:failed', ['build_mex: the Octave build links the static 64-bit-integer ' ...
          'OpenBLAS privately with GNU ld and is set up for Linux only']);
  end
  blas = findOpenBlas64();
  exportsMap = fullfile(root, 'gateway', 'mex_exports.map');
  host.objectExtension = 'o';
  host.mexExtension = 'mex';
  host.setUp = @() octaveFlags();
  host.compile = @(src, obj, includeFlags) octaveRun(src, ...
      [{'-c'}, extra.compileFlags, includeFlags, {'-o', obj, src}], obj);
  % --exclude-libs keeps OpenBLAS's symbols out of the dynamic symbol table,
  % the version script exports mexFunction only, and mkoctfile links with
  % -Bsymbolic: every BLAS call is bound inside the plug-in at link time.
  % libstdc++ stays shared: Octave holds the system's, the one the plug-ins
  % are compiled against (gateway/CMakeLists.txt says why a copy is not free).
  host.link = @(name, output, entry, objects, includeFlags) octaveRun(output, ...
      [{'--mex', '-o', output}, extra.compileFlags, includeFlags, {entry}, objects, ...
       extra.libraries, {blas, '-lgfortran', '-lpthread', '-lm', '-Wl,--exclude-libs,ALL', ...
       ['-Wl,--version-script=' exportsMap]}], output);
end

function restore = octaveFlags()
  % mkoctfile reads CXXFLAGS from the environment: C++17, and no fused
  % multiply-add, so that results agree with the CMake build.
  previous = getenv('CXXFLAGS');
  [base, status] = mkoctfile('-p', 'CXXFLAGS');
  if status ~= 0
    error('build_mex:failed', 'build_mex: mkoctfile -p CXXFLAGS failed: %s', base);
  end
  setenv('CXXFLAGS', [strtrim(base) ' -std=c++17 -ffp-contract=off']);
  restore = onCleanup(@() setenv('CXXFLAGS', previous));
end

% Octave's mkoctfile returns a status (and the compiler's output) instead of
% raising an error.
function result = octaveRun(file, args, result)
  [output, status] = mkoctfile(args{:});
  if status ~= 0
    error('build_mex:failed', 'build_mex: %s did not build (mkoctfile status %d):\n%s', ...
          file, status, output);
  end
end

function path = findOpenBlas64()
  path = getenv('EDGEDIFF_OPENBLAS64');
  if ~isempty(path)
    if ~exist(path, 'file')
      error('build_mex:failed', 'build_mex: EDGEDIFF_OPENBLAS64 names %s, which does not exist', path);
    end
    return;
  end
  candidates = {'/usr/lib/x86_64-linux-gnu/openblas64-pthread/libopenblas64.a'
                '/usr/lib/x86_64-linux-gnu/openblas64-openmp/libopenblas64.a'
                '/usr/lib/x86_64-linux-gnu/openblas64-serial/libopenblas64.a'
                '/usr/lib/x86_64-linux-gnu/libopenblas64.a'};
  for k = 1:numel(candidates)
    if exist(candidates{k}, 'file')
      path = candidates{k};
      return;
    end
  end
  error('build_mex:failed', ['build_mex: libopenblas64.a not found (install the package ' ...
        'libopenblas64-pthread-dev, or set EDGEDIFF_OPENBLAS64 to its full path)']);
end

% ---------------------------------------------------------------------------
% MATLAB: mex with the 64-bit-size API and MATLAB's own BLAS and LAPACK.

function host = matlabHost(target, extra)
  % The API the gateway is written to: mxGetPr and mwSize dimensions. Named on
  % every compile and on the link, which compiles the entry file.
  api = {'-largeArrayDims'};
  gnuFlags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off';
  % GNU toolchains: libstdc++ and libgcc go into the plug-in (safe, as it
  % exports only its entry points and no C++ object or exception crosses
  % them). -static-libstdc++ names the static libstdc++ at the end of the
  % link line, after mex's own libraries; when those name -lstdc++
  % themselves, the shared library would answer first, so the static one is
  % also named ahead of them.
  staticRuntime = {'LDFLAGS=$LDFLAGS -static-libstdc++ -static-libgcc'};
  switch target.platform
    case 'linux'
      % MATLAB loads its own libstdc++, older than the one a C++17 GCC
      % needs ("GLIBCXX_... not found").
      compileFlags = {gnuFlags};
      linkFlags = [staticRuntime, {'LINKLIBS=-Wl,-Bstatic -lstdc++ -Wl,-Bdynamic $LINKLIBS'}];
      objectExtension = 'o';
    case 'mac'
      % Clang; libc++ belongs to the system.
      compileFlags = {gnuFlags};
      linkFlags = {};
      objectExtension = 'o';
    case 'windows'
      % MATLAB's BLAS on Windows exports the routines without a trailing
      % underscore. MSVC takes the language level through COMPFLAGS, MinGW
      % through CXXFLAGS; a MinGW plug-in must not need MinGW's runtime DLLs
      % on the PATH.
      compileFlags = {'-DEDGEDIFF_BLAS_NO_UNDERSCORE'};
      if strcmp(target.compiler, 'mingw')
        compileFlags{end + 1} = gnuFlags;
        linkFlags = staticRuntime;
      else
        compileFlags{end + 1} = 'COMPFLAGS=$COMPFLAGS /std:c++17';
        linkFlags = {};
      end
      objectExtension = 'obj';
    otherwise
      error('build_mex:badInput', 'build_mex: unknown platform ''%s''', target.platform);
  end
  compileFlags = [api, compileFlags, extra.compileFlags];
  libraries = [extra.libraries, {'-lmwblas', '-lmwlapack'}];

  host.objectExtension = objectExtension;
  host.mexExtension = target.mexExtension;
  host.setUp = @() [];
  host.compile = @(src, obj, includeFlags) matlabRun(src, ...
      [{'-c'}, compileFlags, includeFlags, {'-outdir', fileparts(obj), src}], obj);
  host.link = @(name, output, entry, objects, includeFlags) matlabRun(output, ...
      [compileFlags, linkFlags, includeFlags, {'-output', name, '-outdir', fileparts(output), ...
       entry}, objects, libraries], output);
end

function compiler = windowsCompiler()
  compiler = 'msvc';
  try
    selected = mex.getCompilerConfigurations('C++', 'Selected');
    if ~isempty(selected) && strncmpi(selected(1).ShortName, 'mingw', 5)
      compiler = 'mingw';
    end
  catch
    % No compiler configured yet: mex itself will say so on the first file.
  end
end

% MATLAB's mex raises an error when a build fails. Where it also returns a
% status (status = mex(...)), a non-zero one is a failure too; where it
% declares no output, asking for one would itself fail, so it is not asked.
function result = matlabRun(file, args, result)
  try
    if mexReturnsStatus()
      status = mex(args{:});
    else
      mex(args{:});
      status = 0;
    end
  catch err
    error('build_mex:failed', 'build_mex: %s did not build:\n%s', file, err.message);
  end
  if ~isequal(status, 0)
    error('build_mex:failed', 'build_mex: %s did not build (mex status %s)', file, ...
          mat2str(status));
  end
end

function answer = mexReturnsStatus()
  try
    answer = nargout('mex') ~= 0;
  catch
    answer = false;  % nargout cannot tell: rely on the error mex raises
  end
end

% ---------------------------------------------------------------------------

% The VERSION file's text (e.g. 0.1.0, or 0.2.0rc1 before a release): digits,
% dots and letters only, so that it passes through every compiler's command
% line unquoted.
function version = readVersion(root)
  file = fullfile(root, 'VERSION');
  if ~exist(file, 'file')
    error('build_mex:failed', 'build_mex: %s is missing (the sources are incomplete)', file);
  end
  version = strtrim(regexp(fileread(file), '^[^\r\n]*', 'match', 'once'));
  if isempty(regexp(version, '^\d+\.\d+\.\d+[A-Za-z0-9.]*$', 'once'))
    error('build_mex:failed', 'build_mex: %s must read like 0.1.0; it reads ''%s''', ...
          file, version);
  end
end

% The names BUILD_DEFINITIONS lists (one a line, '#' for comments), as -D
% options.
function flags = readDefinitions(root)
  file = fullfile(root, 'BUILD_DEFINITIONS');
  if ~exist(file, 'file')
    error('build_mex:failed', 'build_mex: %s is missing (the sources are incomplete)', file);
  end
  names = regexp(fileread(file), '^[A-Z][A-Z0-9_]*', 'match', 'lineanchors');
  flags = cellfun(@(name) ['-D' name], names, 'UniformOutput', false);
end

function folders = readCoreFolders(root)
  text = fileread(fullfile(root, 'CORE_FOLDERS'));
  lines = strtrim(strsplit(text, {'\r\n', '\n'}));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  folders = cellfun(@(d) strrep(d, '/', filesep), lines, 'UniformOutput', false);
end

function files = sourcesIn(folder)
  listing = dir(fullfile(folder, '*.cpp'));
  files = sort(cellfun(@(f) fullfile(folder, f), {listing.name}, 'UniformOutput', false));
end

function path = underRoot(root, path)
  if isempty(regexp(path, '^([/\\]|[A-Za-z]:)', 'once'))
    path = fullfile(root, path);
  end
end

% Objects go to a folder per source folder, so that equal file names in two
% subsystems cannot collide; mex -c names its object after the source.
function obj = objectPath(objdir, src, extension)
  [folder, base] = fileparts(src);
  [~, subsystem] = fileparts(folder);
  target = fullfile(objdir, subsystem);
  if ~exist(target, 'dir')
    mkdir(target);
  end
  obj = fullfile(target, [base '.' extension]);
end

function removeFolder(folder)
  if exist('OCTAVE_VERSION', 'builtin')
    % Octave asks before removing a folder recursively unless told not to.
    previous = confirm_recursive_rmdir(false);
    restore = onCleanup(@() confirm_recursive_rmdir(previous)); %#ok<NASGU>
  end
  if exist(folder, 'dir')
    rmdir(folder, 's');
  end
end

function path = absolutePath(path)
  if exist(path, 'dir')
    previous = cd(path);
    path = pwd();
    cd(previous);
  end
end
