function edgediff_options()
%EDGEDIFF_OPTIONS  The call, options, outputs and errors of the seven plug-ins.
%   [X, INFO] = NAME(A, Y, E, LAMBDA1, LAMBDA2, OPTS), NAME being EDGEDIFF,
%   EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH, EDGEMAX, EDGEMAG or
%   EDGEMAG_CAPBOTH. Each plug-in's own help gives its objective and the
%   options it reads; this page says what they all mean.
%
%   Inputs (all six are required; further inputs are ignored):
%     A        n-by-p real double matrix of samples, every value finite,
%              full or sparse. A sparse A is never made full: the products
%              run over its stored entries (integer and logical matrices,
%              sparse or not, are refused: convert with double(...)).
%              speye(p) is recognised as the identity: on a chain with
%              aRelTol (TV denoising) each lambda pair is one exact prox,
%              O(p), and p = 1e6 takes a fraction of a second.
%     Y        real double array of at least n responses; the first n are
%              used and must be finite.
%     E        2-by-nEdges real double matrix. Column k holds the 1-based
%              indices [i; j] of the two coefficients (columns of A) that
%              edge k joins; fractional values are truncated. Use zeros(2,
%              0) for no edges, and E.' for a list with one edge per row.
%     LAMBDA1  weight of the coefficient penalty: a scalar >= 0, or a vector
%              of L of them for a path.
%     LAMBDA2  weight of the edge penalty: a scalar >= 0, or a vector of L.
%     OPTS     structure of options (only its first element is read), or
%              struct() or [] for all defaults. A field with another name is
%              ignored with the warning NAME:unknownOption, which suggests
%              the option meant; warning('off', 'NAME:unknownOption')
%              silences it.
%
%   Options:
%     rho       (default 5)     ADMM penalty parameter: a positive finite
%                               number, which stays fixed, or 'auto', which
%                               starts from 10 times the mean squared column
%                               norm of A and adapts during each solve by
%                               residual balancing. 'auto' needs the relative
%                               stop: without aRelTol it uses aRelTol = 1e-06.
%                               With aRelTol and no rho, rho is 'auto'.
%     aTol      (default 0.001) ADMM tolerance of the classic stop, not
%                               negative (Inf allowed); not read when aRelTol
%                               is given.
%     aRelTol   (default none)  the relative ADMM stop, a positive finite
%                               number: each solve stops when its primal
%                               residuals (x - z and the edge split's) and its
%                               dual residuals (rho times the change of z and
%                               of the edge variables) are at most aRelTol
%                               relative to the iterates and the multipliers
%                               they belong to, with floors taken from the
%                               data (max|A'*y| and its size in x), so that
%                               A or y in other units gives the same answer
%                               in those units. The DC plug-ins' outer test
%                               is then |f - f_prev| < tol*|f_prev|. Give
%                               aRelTol (e.g. 1e-6) rather than tuning rho. A
%                               solve then ends only when a duality gap
%                               certifies it: the objective is within aRelTol
%                               of its minimum, relatively (info.gap; in the
%                               DC plug-ins, of each pass's convex problem).
%     aMaxIter  (default 1000)  ADMM iterations (Newton steps, coordinate
%                               sweeps on the 'cd' route) at most per
%                               solve (over all rounds of a working-set
%                               solve; per pass in the DC plug-ins);
%                               truncated toward zero. 10000 by default
%                               under aRelTol, whose certified stop takes
%                               thousands on fused problems.
%     maxIter   (default 100)   outer (DC) passes at most, in the plug-ins with
%                               an outer loop; truncated toward zero. A pass
%                               whose linearisation is the last pass's, bit
%                               for bit, is not solved again: its X and its
%                               INFO entries are the last pass's, as solving
%                               it would give them.
%     tol       (default 0.001) the outer loop stops once the objective changes
%                               by less than tol times max(1, previous
%                               objective) (with aRelTol: tol times |previous
%                               objective|); not negative.
%     tau       (default 0.15)  cap level of the capped plug-ins, positive and
%                               finite.
%     wt        (default all 1) edge weights w_k, at least nEdges finite values;
%                               the first nEdges are used. Their signs matter
%                               in the four EDGEDIFF* plug-ins only.
%     x0        (default zeros) at least p finite values: the start of the DC
%                               plug-ins, and what X holds when the system
%                               matrix has no Cholesky factor.
%     verbose   (default 0)     1 (or true) prints progress while the call
%                               runs: one line per DC pass (pass, objective,
%                               its change, ADMM iterations, elapsed time),
%                               or in EDGEDIFF and EDGEMAX a line every 200
%                               ADMM iterations and at the end.
%     warmStart (default true)  on a lambda path, pair k starts where pair k-1
%                               ended (the ADMM's working vectors in EDGEDIFF
%                               and EDGEMAX, the DC start point in the
%                               others); false makes every column of X
%                               exactly the call with that one pair.
%     solver    (default 'auto') 'dense' factorises the p-by-p system matrix
%                               (8*p^2 bytes); 'lowrank' never forms it and
%                               suits p > n; 'auto' takes the cheaper route.
%     workingSet (default 'auto' with aRelTol or rho = 'auto', else 'off')
%                               'auto' solves each convex problem (the
%                               solve of EDGEDIFF and EDGEMAX, every DC
%                               pass) on a growing set of features, with
%                               their columns of A only, until one A'*r
%                               over all p features certifies that no
%                               feature outside it should be non-zero;
%                               those stay exactly 0. Same answer as 'off'
%                               to the tolerance, far faster when few
%                               coefficients are non-zero. Needs aRelTol
%                               (or rho = 'auto'); 'off' solves the whole
%                               problem.
%     method    (default 'auto') how each convex problem (the solve of
%                               EDGEDIFF and EDGEMAX, every DC pass) is
%                               solved under aRelTol: 'admm', or 'newton',
%                               a semismooth Newton augmented Lagrangian
%                               method (a few Newton steps, each one
%                               factorisation; warm along a lambda path),
%                               which stops on the same certified gap and
%                               ignores workingSet. 'auto' takes the one of
%                               smaller estimated work (50 Newton steps
%                               against 1000 ADMM iterations; the ADMM for
%                               a lasso or a numeric rho). On working sets
%                               'auto' solves a restricted problem with no
%                               edge of non-zero weight inside W (a lasso,
%                               edges of weight 0, lambda2 = 0, or edges
%                               that only leave W) by cyclic coordinate
%                               descent instead (info.solver 'cd', its
%                               iterations coordinate sweeps), where
%                               lambda1 > 0 and solver is 'auto'; 'admm'
%                               keeps the ADMM there. Without aRelTol
%                               (and rho 'auto') always the classic ADMM:
%                               'newton' is then refused, and so it is
%                               with a sparse A ('auto' takes the ADMM).
%     threads   (default 'auto') BLAS threads of the call, read by all seven
%                               plug-ins: 'auto' (or 0) is the thread
%                               policy: one thread below 1e6 entries of A
%                               (n*p; p^2 with solver 'dense' when larger),
%                               above it the cores this process may
%                               use (CPU affinity, cgroup quota) that other
%                               work leaves free, never more than the pool
%                               OpenBLAS started with (OPENBLAS_NUM_THREADS).
%                               A whole number k runs k threads, capped at
%                               the usable cores and the pool. The setting
%                               is restored when the call returns; X
%                               differs between thread counts in the last
%                               bits only. EDGEDIFF_VERSION shows the
%                               policy. In MATLAB, whose BLAS the plug-ins
%                               share, the option is checked and has no
%                               effect (maxNumCompThreads sets MATLAB's).
%     center    (default none)  p values: a sparse A is used as
%                               (A - center) ./ scale, column by column,
%                               without forming it (the centring is folded
%                               into every product, so A stays sparse);
%                               edgecv standardises a sparse A this way.
%                               Refused with a full A (centre it first).
%     scale     (default none)  p positive values, see center.
%
%   The model (every plug-in; none of these given: least squares without an
%   intercept, exactly as before):
%     family    (default 'gaussian') the loss, a sum over the samples with
%                               eta = offset + a + A*x:
%                               'gaussian'  0.5*w_i*(y_i - eta_i)^2,
%                               'binomial'  w_i*(log(1 + exp(eta_i)) - y_i*eta_i)
%                                           (Y in {0, 1}: logistic regression),
%                               'poisson'   w_i*(exp(eta_i) - y_i*eta_i)
%                                           (counts Y >= 0),
%                               with the plug-in's penalty unchanged. Solved
%                               by the standard outer loop of GLMs: at the
%                               current eta the loss is replaced by its
%                               quadratic model, a weighted least-squares
%                               problem the plug-in solves as always (its
%                               routes, working sets, DC passes), warm
%                               started; a step that does not decrease the
%                               objective is halved. 'converged' when the
%                               objective changed by at most aRelTol
%                               (relatively; tol without aRelTol) over two
%                               outer steps and the last solve met its test.
%     weights   (default all 1) n observation weights w_i >= 0, finite,
%                               not all 0; integer weights are rows repeated.
%     offset    (default zeros) n values added to eta (any family).
%     penaltyFactor (default all 1) p factors f_i >= 0 multiplying each
%                               coefficient's lambda1 term (lambda1*f_i*|x_i|,
%                               or its capped form); 0 leaves x_i unpenalised
%                               (always in the working set).
%     intercept (default false) fit an unpenalised intercept a (reported
%                               as INFO.intercept; predict with a + A*x).
%                               With weights, offset or another family it is
%                               fitted inside the outer loop by weighted
%                               centring; EDGECV passes true.
%                               With intercept, binomial Y must hold both
%                               classes and Poisson Y a positive count among
%                               the samples of positive weight (the fit
%                               would be infinite): an invalidInput error.
%
%   Outputs:
%     X        p-by-L double, the estimated coefficients, column k for
%              (LAMBDA1(k), LAMBDA2(k)); p-by-1 for scalar lambdas.
%     INFO     (only made when asked for; X is the same either way) a
%              1-by-L structure array, element k for pair k, with fields
%                status          'converged' when the ADMM solve that gave X
%                                met its test (in the DC plug-ins also the
%                                outer loop settled); 'iterationLimit' when
%                                that solve ran aMaxIter iterations;
%                                'passLimit' when a DC plug-in ran maxIter
%                                passes; 'factorizationFailed'
%                solver          the route taken: 'dense', 'lowrank',
%                                'identity', 'chain', or 'cd' (coordinate
%                                descent on edge-free working sets)
%                iterations      ADMM iterations, one entry per DC pass
%                passes          DC passes made (0 without an outer loop)
%                objective       the plug-in's objective at X
%                objectiveTrace  the objective after each DC pass
%                residual        last ADMM ||x - z||
%                change          last ADMM ||x - x_prev||
%                limitedSolves   ADMM solves (one per DC pass) stopped by
%                                aMaxIter rather than by their test
%                relPrimal       the last ADMM solve's primal and dual
%                relDual         residuals, relative as aRelTol compares them
%                                (reported with the classic stop too)
%                finalRho        the rho the last ADMM solve ended with
%                gap             under aRelTol: the relative duality gap
%                                that certified x, (F(x) - dual)/F(x), an
%                                upper bound on x's relative distance from
%                                the minimum (NaN under the classic stop)
%                workingSetSize  with workingSet 'auto': the number of
%                                features the last convex problem was
%                                solved on (0 without working sets)
%                workingSetRounds  and its restricted solves
%                setupSeconds    the set-up, shared by the whole path
%                solveSeconds    the solve of this pair
%              With any of family, weights, offset or intercept the fit is
%              a GLM: status may also be 'saturated' (the deviance explained
%              passed 0.999 -- binomial classes that separate, counts fitted
%              exactly -- and the outer loop stopped there, as glmnet stops
%              its path), 'outerLimit' (100 outer steps without settling) or
%              'diverged' (the loss is not finite at the start, e.g. exp of
%              a huge offset; X holds its start); objective is the GLM's
%              penalised objective, objectiveTrace holds it after each outer
%              step, iterations and passes count every inner solve, and
%              three more fields are there:
%                intercept       the unpenalised a (0 without intercept)
%                outerIterations quadratic models solved
%                devianceRatio   the deviance explained, 1 - dev/nullDev
%
%   Lambda paths: with vectors LAMBDA1 and LAMBDA2 of the same length L (or
%   one of them a scalar) one call solves all L problems on one set-up (one
%   factorisation), which costs much less than L calls.
%
%   Errors have identifiers NAME:<reason>: notEnoughInputs, tooManyOutputs,
%   invalidInput (A or the first n values of Y not finite, a lambda negative
%   or not finite, a wrong class or shape), invalidOption, outOfMemory, and
%   interrupted when Ctrl-C stops the call (everything is released and the
%   session keeps working); notBuilt where only the help file is found. If
%   the system matrix still cannot be factorised (A'*A overflows, e.g. for
%   entries near 1e200) the call prints "Chol factorization fails" once,
%   returns x0 (or zeros) and INFO says 'factorizationFailed'.
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH,
%   EDGEMAX, EDGEMAG, EDGEMAG_CAPBOTH, EDGECV.

  help('edgediff_options');
end
